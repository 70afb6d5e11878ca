#pragma once

// Everything the station knows about one device kind, gathered from the tables each step
// reads: the place to start when a kind is added or looked into.
#include "connect/identify_rows.h"
#include "connect/loader_recipes.h"
#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "upgrade/phase_tables.h"

#include <QString>

namespace uprovia {

struct KindProfile {
    const CatalogueRow* catalogue = nullptr; // model name and what the kind needs on the link
    const BlockLayout* layout = nullptr;     // how its image is cut into blocks
    const LoaderGroup* loader = nullptr;     // the loader-entry recipe and its letter
    const IdentifyRow* identify = nullptr;   // how its loader tells its model
    const PhaseRow* phases = nullptr;        // how it is programmed, read back and started
    QString forcedUpgradeLine;               // empty: the upgrade keeps the window's line

    // Whether every table holds the kind.
    bool complete() const {
        return catalogue != nullptr && layout != nullptr && loader != nullptr &&
               identify != nullptr && phases != nullptr;
    }
};

// The rows of every table that hold the kind; a table without it leaves its pointer nullptr.
KindProfile FindKindProfile(const QString& deviceTypeCode);

} // namespace uprovia
