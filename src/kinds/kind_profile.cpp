/*
 * Fills a KindProfile by asking each kind table for its row in turn; a table that lacks the kind
 * leaves that field at its default.
 */
#include "kinds/kind_profile.h"

namespace uprovia {

KindProfile FindKindProfile(const QString& deviceTypeCode) {
    KindProfile profile;
    profile.catalogue = FindCatalogueRowOfKind(deviceTypeCode);
    profile.layout = FindBlockLayout(deviceTypeCode);
    profile.loader = FindLoaderGroup(deviceTypeCode);
    profile.identify = FindIdentifyRow(deviceTypeCode);
    profile.phases = FindPhaseRow(deviceTypeCode);
    profile.forcedUpgradeLine = ForcedUpgradeLine(deviceTypeCode);
    return profile;
}

} // namespace uprovia
