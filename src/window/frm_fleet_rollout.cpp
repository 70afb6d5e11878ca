// The several-devices window's rollout fields: the failures allowed, the canary, the lines at
// once, the label and the skip of devices already holding the file, read into the run's plan as
// the command line's --max-failed, --canary, --jobs, --label and --skip-identical are, and
// remembered from one run to the next.
#include "window/frm_fleet.h"

#include "app/station_settings.h"
#include "fleet/failure_stop.h"
#include "fleet/run_plan.h"
#include "station/text_table.h"

#include <QCheckBox>
#include <QLineEdit>

uprovia::RolloutFields TfrmFleet::rolloutFields() const {
    return {.maxFailed = edFleetMaxFailed->text().trimmed(),
            .canary = edFleetCanary->text().trimmed(),
            .label = edFleetLabel->text().trimmed(),
            .linesAtOnce = edFleetLinesAtOnce->text().trimmed(),
            .skipIdentical = chkSkipIdentical->isChecked()};
}

void TfrmFleet::setRolloutFields(const uprovia::RolloutFields& fields) {
    edFleetMaxFailed->setText(fields.maxFailed);
    edFleetCanary->setText(fields.canary);
    edFleetLabel->setText(fields.label);
    edFleetLinesAtOnce->setText(fields.linesAtOnce);
    chkSkipIdentical->setChecked(fields.skipIdentical);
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
        const std::optional<std::size_t> canary = uprovia::ParseCanary(fields.canary);
        if (!canary) {
            return Text(uprovia::kRowFleetBadCanary).arg(fields.canary);
        }
        request.canary = *canary;
    }
    if (!fields.linesAtOnce.isEmpty()) {
        bool ok = false;
        const int jobs = fields.linesAtOnce.toInt(&ok);
        if (!ok || jobs < 1) {
            return Text(uprovia::kRowFleetBadLinesAtOnce).arg(fields.linesAtOnce);
        }
        request.jobs = jobs;
    }
    request.label = fields.label;
    request.steps = fields.skipIdentical ? uprovia::DeviceSteps::ConnectAndUpgradeUnlessSame
                                         : uprovia::DeviceSteps::ConnectAndUpgrade;
    return {};
}
