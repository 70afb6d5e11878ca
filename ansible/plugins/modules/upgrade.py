#!/usr/bin/python
# Upgrades the devices a station host reaches, through uprovia-cli on that host. The command line
# decides each device's outcome and the run's verdict; the module shows them.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: upgrade
short_description: Upgrade the firmware of access-control devices a station host reaches
version_added: "0.1.0"
description:
  - Runs C(uprovia-cli upgrade --json) on the host for a list of targets (serial ports or TCP
    addresses with device IDs) and returns each device's outcome and state, and the run's
    verdict and counts.
  - The task fails when the command line's verdict is C(failed) - any device not upgraded,
    skipped or identical, including devices a brake (I(canary), I(max_failed)), a line held by
    another station or an interruption kept from starting. The message says what stopped what
    and what to do next. The module never decides success itself, and needs a uprovia-cli whose
    summary carries the verdict; with an older one the task fails and says so.
  - C(changed) when a device was written (upgraded, or erased and left in its loader).
  - A target already upgraded with the same firmware by this station (by I(report), see
    I(skip_upgraded)) or whose flash already holds the image (I(skip_identical)) is not written,
    so a second run of the same task touches no device and reports C(ok).
  - In check mode the module makes a dry run (C(uprovia-cli upgrade --dry-run)) - the file, the
    targets, the report and the lock folder are checked as for a run, each TCP target is
    connected to and closed, each serial port is looked up without being opened - and sends
    nothing to any device and writes no record. It reports C(changed) when a run would contact a
    device the report does not show upgraded (with I(skip_identical), a run may then find it
    identical and write nothing), and fails, naming them, when a run could not open a device's
    line.
  - With C(--diff), shows per device the image hash its last record in I(report) says it runs
    and the firmware's.
options:
  firmware:
    description: The C(.QLB) firmware file, on the station host.
    type: path
    required: true
  targets:
    description:
      - The devices, one per item, in the targets-file form C(port=NAME id=N [line=TEXT]) or
        C(tcp=HOST[:PORT] id=N [line=TEXT]), optionally with C(name=TEXT) (a door, a room).
      - Exactly one of I(targets) and I(targets_file) is given.
    type: list
    elements: str
  targets_file:
    description: A targets file on the station host, one target a line.
    type: path
  expect_sha256:
    description: Refuse the file unless its SHA-256 is this (64 hexadecimal digits).
    type: str
  max_failed:
    description:
      - Passed to C(uprovia-cli --max-failed) - once more than this many (C(N)) or this share of
        the targets (C(P%)) have ended not upgraded, no further device is started. The devices
        left out are not upgraded, so the run's verdict, and the task, is failed.
      - The module has no threshold of its own - any device not upgraded fails the task.
    type: str
  canary:
    description: The first N targets run first; the others start only if all N were upgraded.
    type: int
  label:
    description: A text copied into every record and the summary (a site, a change ticket).
    type: str
  report:
    description:
      - The report file on the station host every device's record is appended to, and that
        I(skip_upgraded) reads.
    type: path
    required: true
  skip_upgraded:
    description: Skip the targets the report says this station upgraded with this firmware.
    type: bool
    default: true
  skip_identical:
    description:
      - Read each device's flash back first and write only a device whose flash differs from
        the image (C(uprovia-cli --skip-identical)); a device that holds it ends C(identical).
    type: bool
    default: false
  lock_dir:
    description: The folder of the lock files that keep two stations off one line.
    type: path
  jobs:
    description: At most this many lines at once.
    type: int
  cli:
    description: The uprovia-cli program on the station host.
    type: path
    default: uprovia-cli
attributes:
  check_mode:
    support: full
    description: A dry run - nothing is sent to any device and no record is written.
  diff_mode:
    support: full
    description: Per device, the image hash last recorded running and the firmware's.
author:
  - The Uprovia developers (@uprovia)
"""

EXAMPLES = r"""
- name: Upgrade the site's controllers, two canaries first, stop past 10 %
  uprovia.station.upgrade:
    firmware: /srv/firmware/QL300GA2-V1.4.QLB
    expect_sha256: "{{ firmware_sha256 }}"
    targets:
      - tcp=10.20.0.11:5003 id=1 name=main door
      - tcp=10.20.0.12:5003 id=1
      - port=/dev/ttyUSB0 id=3
    canary: 2
    max_failed: 10%
    skip_identical: true
    label: "{{ inventory_hostname }} change 4711"
    report: /var/lib/uprovia/reports/site.jsonl
  register: upgraded
"""

RETURN = r"""
verdict:
  description: The command line's verdict - C(ok) when every target was upgraded, skipped or
    identical, otherwise C(failed).
  returned: when the run reached its devices (not in check mode)
  type: str
  sample: failed
stopped_by:
  description: What kept devices from starting - C(canary), C(max-failed), C(stop-on-failure),
    C(line-stop), C(line-held) (another station held a line), C(interrupt) - or null.
  returned: when the run reached its devices (not in check mode)
  type: str
  sample: canary
devices:
  description:
    - One entry per target, in the order given.
    - In check mode, the dry run's plan - target, name, link_ok, skip and detail.
  returned: always
  type: list
  elements: dict
  contains:
    target:
      description: The target as the command line names it (C(tcp=10.20.0.11:5003 id=1)).
      type: str
    name:
      description: The target's name (C(name=) in the targets), when it has one.
      type: str
      returned: when the target has a name
    outcome:
      description: How the device ended, a stable key - upgraded, skipped, identical,
        not-identified, wrong-model, port-failed, program-failed, verify-failed, file-error,
        not-run, interrupted, records-lost.
      type: str
      returned: not in check mode
    device_state:
      description: What the station knows of the device when it let go - unreached, in-loader,
        released, in-loader-erased, running-new.
      type: str
      returned: not in check mode
    text:
      description: How it ended, for people ("Upgrade ok.", "Not run"); may be reworded.
      type: str
      returned: not in check mode
    exit:
      description: The device's exit code; null for a device that was not started.
      type: int
      returned: not in check mode
    detail:
      description: What failed and where, why a device was not run, or what the dry run found.
      type: str
    link_ok:
      description: Whether a run could open the device's line now; null when not looked at.
      type: bool
      returned: in check mode
    skip:
      description: Already upgraded with this firmware by the report, so a run would not contact it.
      type: bool
      returned: in check mode
plan:
  description: In check mode, the same entries as I(devices).
  returned: in check mode
  type: list
  elements: dict
counts:
  description: upgraded, failed, not_run, skipped, released and records_lost (and identical
    when the command line counts it) as the run counted them.
  returned: always
  type: dict
run_id:
  description: The run's UUID, in every record it wrote.
  returned: when the run started
  type: str
exit:
  description: The exit code of uprovia-cli.
  returned: when uprovia-cli ran
  type: int
cmd:
  description: The command line that was run.
  returned: when uprovia-cli ran
  type: list
  elements: str
stderr_lines:
  description: What uprovia-cli wrote on its standard error, line by line.
  returned: when uprovia-cli ran
  type: list
  elements: str
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.uprovia.station.plugins.module_utils.uprovia_cli import (
    COUNT_KEYS, FIRMWARE_FILE, TARGETS_OPTIONS, USAGE, RunRefused, TargetsList, common_arguments,
    failure_message, find_cli, image_diff, images_running, plan_entry, read_events, refusal,
    run_end)

GOOD = ("upgraded", "skipped", "identical")


def written(device):
    """Whether the run changed the device's flash: upgraded (its record kept or lost), or erased
    and left in its loader."""
    state = device.get("device_state")
    return (device.get("outcome") == "upgraded" or state == "in-loader-erased"
            or (device.get("outcome") == "records-lost" and state == "running-new"))


def build_command(module, cli, targets_path):
    params = module.params
    argv = [cli, "upgrade", params["firmware"]] + common_arguments(module, targets_path)
    # In check mode the play has not made the report's folder yet: with no report there is
    # nothing to skip, and a run would write it where the play makes it.
    report_comes_later = module.check_mode and not os.path.isdir(
        os.path.dirname(os.path.abspath(params["report"])))
    if not report_comes_later:
        argv += ["--report", params["report"]]
    for option, name in (("--max-failed", "max_failed"), ("--canary", "canary")):
        if params[name] is not None:
            argv += [option, str(params[name])]
    if params["skip_upgraded"] and not report_comes_later:
        argv.append("--skip-upgraded")
    if module.check_mode:
        # A dry run sends nothing, so it cannot read a device back: --skip-identical waits for
        # the run.
        argv.append("--dry-run")
    elif params["skip_identical"]:
        argv.append("--skip-identical")
    return argv


def check_mode_result(module, code, events, result, targets):
    """What a dry run found: the task changes what a run would write, and fails on a line a run
    could not open."""
    plan = [plan_entry(event) for event in events if event.get("event") == "plan"]
    summary = next((event for event in events if event.get("event") == "summary"), {})
    result.update(plan=plan, devices=plan,
                  counts=dict((key, summary[key]) for key in COUNT_KEYS if key in summary),
                  changed=any(not entry.get("skip") for entry in plan))
    unreachable = [entry for entry in plan if entry.get("link_ok") is False]
    if unreachable:
        module.fail_json(msg="a run could not reach %d of %d devices: %s"
                         % (len(unreachable), len(plan),
                            "; ".join("%s (%s)" % (entry.get("target"), entry.get("detail"))
                                      for entry in unreachable)), **result)
    if code != 0 or not summary:
        module.fail_json(msg=refusal(code, "\n".join(result["stderr_lines"]), targets, events),
                         **result)
    module.exit_json(**result)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            TARGETS_OPTIONS,
            max_failed=dict(type="str"),
            canary=dict(type="int"),
            report=dict(type="path", required=True),
            skip_upgraded=dict(type="bool", default=True),
            skip_identical=dict(type="bool", default=False),
        ),
        required_one_of=[("targets", "targets_file")],
        mutually_exclusive=[("targets", "targets_file")],
        supports_check_mode=True,
    )
    params = module.params
    cli = find_cli(module)
    images = images_running(params["report"]) if module._diff else {}

    with TargetsList(module) as targets:
        argv = build_command(module, cli, targets.path)
        code, stdout, stderr = module.run_command(argv)
    events = read_events(stdout)
    result = dict(changed=False, exit=code, devices=[], counts={}, cmd=argv,
                  stderr_lines=targets.explained(stderr).splitlines())

    def with_diff(names):
        if module._diff:
            result["diff"] = image_diff(names, images, module.sha256(params["firmware"]),
                                        params["firmware"])

    if module.check_mode and code not in (USAGE, FIRMWARE_FILE):
        with_diff([event.get("target") for event in events if event.get("event") == "plan"])
        check_mode_result(module, code, events, result, targets)

    try:
        end = None if code in (USAGE, FIRMWARE_FILE) else run_end(events, code, params["targets"])
    except RunRefused as old:
        module.fail_json(msg=str(old), **result)
    if end is None:
        module.fail_json(msg=refusal(code, stderr, targets, events), **result)

    devices = end["devices"]
    result.update(verdict=end["verdict"], stopped_by=end["stopped_by"], devices=devices,
                  counts=end["counts"])
    if end["run_id"]:
        result["run_id"] = end["run_id"]
    result["changed"] = any(written(device) for device in devices)
    with_diff([device.get("target") for device in devices])
    if end["verdict"] != "ok":
        module.fail_json(msg=failure_message(end, GOOD, params["report"]), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
