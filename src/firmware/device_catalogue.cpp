#include "firmware/device_catalogue.h"

#include <array>

namespace uprovia {
namespace {

constexpr bool kSerialOnly = true;
constexpr bool kSerialAndTcp = false;

// Columns: model name, DeviceTypeCode, links, then the three extra settings: hide the device
// ID, lock the line settings, force kForcedCatalogueLine.
constexpr std::array<CatalogueRow, 43> kCatalogue{{
    {"QL300GA2", "13", kSerialAndTcp, false, false, false},
    {"QL300GA4", "14", kSerialAndTcp, false, false, false},
    {"PWGPRS-2", "90", kSerialOnly, false, false, false},
    {"QL310GA-G5", "10", kSerialAndTcp, false, false, false},
    {"QL310GA2-G4", "11", kSerialAndTcp, false, false, false},
    {"QL310GA4-G4", "12", kSerialAndTcp, false, false, false},
    {"QL310GA2-G2", "15", kSerialAndTcp, false, false, false},
    {"QL310GA4-G2", "16", kSerialAndTcp, false, false, false},
    {"QLVXJ7-CX", "40", kSerialOnly, true, false, true},
    {"QLVXCZ-R1", "41", kSerialOnly, true, true, true},
    {"QLVXCZ-CX", "42", kSerialOnly, true, true, true},
    {"QLVXW7-R2", "38", kSerialOnly, false, false, false},
    {"QLVXP7-R2", "39", kSerialOnly, false, false, false},
    {"QLVXN7-R2", "37", kSerialOnly, false, false, false},
    {"QLVXW7-R1", "35", kSerialOnly, false, false, false},
    {"QLVXN7-R1", "34", kSerialOnly, false, false, false},
    {"QLVXP7-R1", "36", kSerialOnly, false, false, false},
    {"QLVXN3-R1", "43", kSerialOnly, false, false, false},
    {"QLVXN3", "30", kSerialOnly, false, false, false},
    {"QLVXN7", "31", kSerialOnly, false, false, false},
    {"QLVXW7", "32", kSerialOnly, false, false, false},
    {"QLVXP7", "33", kSerialOnly, false, false, false},
    {"QLLINK", "75", kSerialOnly, false, false, false},
    {"PWLINK-V", "70", kSerialOnly, false, false, false},
    {"PWLINK-W", "71", kSerialOnly, false, false, false},
    {"PWREP-3", "72", kSerialOnly, false, false, false},
    {"QLVXG7-R1", "51", kSerialOnly, false, false, false},
    {"QLVXG7", "50", kSerialOnly, false, false, false},
    {"QLVXH7-R1", "55", kSerialOnly, false, false, false},
    {"QLVXH8-R1", "57", kSerialOnly, false, false, false},
    {"QLVXH7", "54", kSerialOnly, false, false, false},
    {"QLVXH8", "56", kSerialOnly, false, false, false},
    {"QL920DA-G5KT", "20", kSerialAndTcp, false, false, false},
    {"QL920DA-G5R1", "21", kSerialAndTcp, false, false, false},
    {"QL920DA-TZ2B", "22", kSerialOnly, false, false, false},
    {"QL920DA-TZKT", "23", kSerialOnly, false, false, false},
    {"QL920DA-TZR1", "24", kSerialOnly, false, false, false},
    {"QLVX468-3D", "80", kSerialAndTcp, false, false, false},
    {"QLVX468-3F", "82", kSerialOnly, false, false, false},
    {"QLVX468-RZ3", "84", kSerialOnly, false, false, false},
    {"QLVX468-3K", "83", kSerialOnly, false, false, false},
    {"QLVX468-3Y", "81", kSerialOnly, false, false, false},
    {"KT550", "87", kSerialOnly, false, false, false},
}};

} // namespace

std::span<const CatalogueRow> DeviceCatalogue() {
    return kCatalogue;
}

const CatalogueRow* FindCatalogueRow(QByteArrayView headerText) {
    for (const CatalogueRow& row : kCatalogue) {
        if (headerText.startsWith(QByteArrayView(row.model))) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace uprovia
