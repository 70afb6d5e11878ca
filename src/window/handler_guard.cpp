/*
 * Builds and shows, without waiting, the critical box that RunGuarded raises for an exception that
 * escaped a handler.
 */
#include "window/handler_guard.h"

#include "window/station_application.h"

#include <QMessageBox>

void ShowErrorBox(QWidget* parent, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok,
                                parent);
    box->setObjectName(QStringLiteral("errorBox"));
    // Nothing keeps the pointer, so the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}
