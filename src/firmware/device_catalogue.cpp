/*
 * Lists the 43 device models the station knows, each with its DeviceTypeCode and the link flags
 * its kind needs. A flag left false means the default: reachable over serial and TCP, device ID
 * shown, line settings left to the operator. FindCatalogueRow picks a model by the start of a
 * firmware header's text, while FindCatalogueRowOfKind picks a model by exact code. A row's code
 * is the key that FindBlockLayout takes next. Table order matters for the prefix search, because
 * the first match wins.
 */
#include "firmware/device_catalogue.h"

#include <QLatin1StringView>

#include <array>

namespace uprovia {
namespace {

// A row names only what differs from a kind reached over serial and TCP alike, with the
// device ID shown and the line settings left to the operator.
constexpr std::array<CatalogueRow, 43> kCatalogue{{
    {.model = "QL300GA2", .code = "13"},
    {.model = "QL300GA4", .code = "14"},
    {.model = "PWGPRS-2", .code = "90", .serialOnly = true},
    {.model = "QL310GA-G5", .code = "10"},
    {.model = "QL310GA2-G4", .code = "11"},
    {.model = "QL310GA4-G4", .code = "12"},
    {.model = "QL310GA2-G2", .code = "15"},
    {.model = "QL310GA4-G2", .code = "16"},
    {.model = "QLVXJ7-CX",
     .code = "40",
     .serialOnly = true,
     .hideDeviceId = true,
     .forceLine115200n = true},
    {.model = "QLVXCZ-R1",
     .code = "41",
     .serialOnly = true,
     .hideDeviceId = true,
     .lockLineSettings = true,
     .forceLine115200n = true},
    {.model = "QLVXCZ-CX",
     .code = "42",
     .serialOnly = true,
     .hideDeviceId = true,
     .lockLineSettings = true,
     .forceLine115200n = true},
    {.model = "QLVXW7-R2", .code = "38", .serialOnly = true},
    {.model = "QLVXP7-R2", .code = "39", .serialOnly = true},
    {.model = "QLVXN7-R2", .code = "37", .serialOnly = true},
    {.model = "QLVXW7-R1", .code = "35", .serialOnly = true},
    {.model = "QLVXN7-R1", .code = "34", .serialOnly = true},
    {.model = "QLVXP7-R1", .code = "36", .serialOnly = true},
    {.model = "QLVXN3-R1", .code = "43", .serialOnly = true},
    {.model = "QLVXN3", .code = "30", .serialOnly = true},
    {.model = "QLVXN7", .code = "31", .serialOnly = true},
    {.model = "QLVXW7", .code = "32", .serialOnly = true},
    {.model = "QLVXP7", .code = "33", .serialOnly = true},
    {.model = "QLLINK", .code = "75", .serialOnly = true},
    {.model = "PWLINK-V", .code = "70", .serialOnly = true},
    {.model = "PWLINK-W", .code = "71", .serialOnly = true},
    {.model = "PWREP-3", .code = "72", .serialOnly = true},
    {.model = "QLVXG7-R1", .code = "51", .serialOnly = true},
    {.model = "QLVXG7", .code = "50", .serialOnly = true},
    {.model = "QLVXH7-R1", .code = "55", .serialOnly = true},
    {.model = "QLVXH8-R1", .code = "57", .serialOnly = true},
    {.model = "QLVXH7", .code = "54", .serialOnly = true},
    {.model = "QLVXH8", .code = "56", .serialOnly = true},
    {.model = "QL920DA-G5KT", .code = "20"},
    {.model = "QL920DA-G5R1", .code = "21"},
    {.model = "QL920DA-TZ2B", .code = "22", .serialOnly = true},
    {.model = "QL920DA-TZKT", .code = "23", .serialOnly = true},
    {.model = "QL920DA-TZR1", .code = "24", .serialOnly = true},
    {.model = "QLVX468-3D", .code = "80"},
    {.model = "QLVX468-3F", .code = "82", .serialOnly = true},
    {.model = "QLVX468-RZ3", .code = "84", .serialOnly = true},
    {.model = "QLVX468-3K", .code = "83", .serialOnly = true},
    {.model = "QLVX468-3Y", .code = "81", .serialOnly = true},
    {.model = "KT550", .code = "87", .serialOnly = true},
}};

} // namespace

// The span covers the static table, so its rows live as long as the program.
std::span<const CatalogueRow> DeviceCatalogue() {
    return kCatalogue;
}

const CatalogueRow* FindCatalogueRow(QByteArrayView headerText) {
    // Rows are tried top to bottom, which is why "QLVXN7-R2" stands before "QLVXN7". Example:
    // header "QLVXN7-R5" fails "QLVXN7-R2" and "QLVXN7-R1", then matches "QLVXN7".
    for (const CatalogueRow& row : kCatalogue) {
        // The comparison is case-sensitive and byte by byte. An empty header text starts with no
        // model name, so it finds nothing.
        if (headerText.startsWith(QByteArrayView(row.model))) {
            return &row;
        }
    }
    return nullptr;
}

const CatalogueRow* FindCatalogueRowOfKind(QStringView deviceTypeCode) {
    for (const CatalogueRow& row : kCatalogue) {
        // Only exact text matches, so "013" or " 13" does not find the row of "13". The first row
        // with the code wins.
        if (deviceTypeCode == QLatin1StringView(row.code)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace uprovia
