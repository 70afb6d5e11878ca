// The several-devices window's rollout fields: the failures allowed, the canary and the label,
// read into the run's plan as the command line's --max-failed, --canary and --label are, and
// remembered from one run to the next.
#include "window/frm_fleet.h"

#include "app/station_settings.h"
#include "fleet/failure_stop.h"
#include "fleet/run_plan.h"
#include "station/text_table.h"

#include <QLineEdit>

uprovia::RolloutFields TfrmFleet::rolloutFields() const {
    return {.maxFailed = edFleetMaxFailed->text().trimmed(),
            .canary = edFleetCanary->text().trimmed(),
            .label = edFleetLabel->text().trimmed()};
}

void TfrmFleet::setRolloutFields(const uprovia::RolloutFields& fields) {
    edFleetMaxFailed->setText(fields.maxFailed);
    edFleetCanary->setText(fields.canary);
    edFleetLabel->setText(fields.label);
}

// An empty field is no rule, as an option not given; anything else is read as the option
// reads its value.
QString TfrmFleet::ReadRollout(uprovia::PlanRequest& request) const {
    const uprovia::RolloutFields fields = rolloutFields();
    if (!fields.maxFailed.isEmpty()) {
        request.maxFailed = uprovia::ParseFailureThreshold(fields.maxFailed);
        if (!request.maxFailed) {
            return Text(uprovia::kRowFleetBadMaxFailed).arg(fields.maxFailed);
        }
    }
    if (!fields.canary.isEmpty()) {
        bool ok = false;
        const int canary = fields.canary.toInt(&ok);
        if (!ok || canary < 1) {
            return Text(uprovia::kRowFleetBadCanary).arg(fields.canary);
        }
        request.canary = static_cast<std::size_t>(canary);
    }
    request.label = fields.label;
    return {};
}
