#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <span>

namespace uprovia {

// The line settings that three catalogue rows force on the serial link.
inline constexpr char kForcedCatalogueLine[] = "115200,n,8,1";

// One device model the station knows, and what its kind needs on the link.
struct CatalogueRow {
    const char* model = nullptr;   // the model name that starts its firmware files' header text
    const char* code = nullptr;    // DeviceTypeCode: two decimal digits, compared as text
    bool serialOnly = false;       // reached only over the serial link (the NET page is hidden)
    bool hideDeviceId = false;     // the device takes no device ID (pnID is hidden)
    bool lockLineSettings = false; // the operator cannot change the line settings (pnSpeed off)
    bool forceLine115200n = false; // the line settings become kForcedCatalogueLine
};

// All 43 rows, in the order in which they are tested. A longer model name stands before any
// shorter name that is its prefix.
std::span<const CatalogueRow> DeviceCatalogue();

// The first row whose model name starts the header text, compared byte by byte and
// case-sensitive; nullptr when no row does. The header text is already cut and trimmed
// (HeaderText), so "QLVXN7-R5" and "QLVXN7 V2" both find "QLVXN7".
const CatalogueRow* FindCatalogueRow(QByteArrayView headerText);

// The row of a DeviceTypeCode, compared as exact text; nullptr for an unknown or empty code.
const CatalogueRow* FindCatalogueRowOfKind(QStringView deviceTypeCode);

} // namespace uprovia
