/*
 * Puts "detail" and "name" on JSON events and prints the detail in text mode, each only when it is
 * non-empty, so absent values leave no field.
 */
#include "cli_detail.h"
#include "link/link_text.h"

namespace uprovia::cli {

void AddDetail(JsonLine& result, const QString& detail) {
    if (!detail.isEmpty()) {
        result.add(QLatin1StringView("detail"), detail);
    }
}

void AddName(JsonLine& event, const QString& name) {
    if (!name.isEmpty()) {
        event.add(QLatin1StringView("name"), name);
    }
}

void PrintDetail(const QString& detail) {
    if (!detail.isEmpty()) {
        PrintLine(QStringLiteral("  ") + EscapeControls(detail));
    }
}

} // namespace uprovia::cli
