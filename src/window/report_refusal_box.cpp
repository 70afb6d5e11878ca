/*
 * Builds the critical box shown when the station cannot open its report: the row text in the
 * stored language, then the quoted path and the system's reason on their own lines below it.
 */
#include "window/report_refusal_box.h"

#include "station/text_table.h"
#include "window/language_font.h"
#include "window/station_application.h"

#include <QMessageBox>

// Nothing here shows the box: the caller owns it and decides how and when to show it.
std::unique_ptr<QMessageBox> ReportRefusalBox(const QString& path, const QString& problem,
                                              int languageIndex) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Critical, ApplicationTitle(),
        uprovia::TextTable(uprovia::kRowReportCannotOpen, languageIndex) +
            QStringLiteral("\n\n\"%1\": %2").arg(path, problem),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("reportRefusedBox"));
    // The font takes the same language index as the row text above.
    box->setFont(LanguageFont(languageIndex));
    return box;
}
