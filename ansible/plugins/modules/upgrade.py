#!/usr/bin/python
# Upgrades the devices a station host reaches, through uprovia-cli on that host. Everything the
# module decides it reads from the command line's JSON events and exit code.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: upgrade
short_description: Upgrade the firmware of access-control devices a station host reaches
version_added: "0.1.0"
description:
  - Runs C(uprovia-cli upgrade --json) on the host for a list of targets (serial ports or TCP
    addresses with device IDs) and returns each device's result and state, and the run's counts.
  - A target already upgraded with the same firmware (its last record in I(report) says
    "Upgrade ok." for the same SHA-256) is skipped, so a second run of the same task touches no
    device and reports C(ok).
  - In check mode the module runs C(uprovia-cli upgrade --dry-run) - the file, the targets, the
    report and the lock folder are checked as for a run, each TCP target is connected to and
    closed, each serial port is looked up without being opened - and sends nothing to any
    device and writes no record. It reports C(changed) when a run would upgrade a device, and
    fails, naming them, when a run could not open a device's line.
  - The task fails when the run fails its threshold (I(max_failed); by default any device not
    upgraded), when any device was left erased in its loader (it needs another upgrade), or on
    an error of the run itself (a bad firmware file, bad targets, records that could not be
    written). The message names the devices.
options:
  firmware:
    description: The C(.QLB) firmware file, on the station host.
    type: path
    required: true
  targets:
    description:
      - The devices, one per item, in the targets-file form C(port=NAME id=N [line=TEXT]) or
        C(tcp=HOST[:PORT] id=N [line=TEXT]).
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
      - Stop starting devices once more than this many (C(N)) or this share of the targets
        (C(P%)) have ended not upgraded; the task fails when the run goes past it.
      - Not given - no device is left out, and any device not upgraded fails the task.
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
    description: Skip the targets the report says were upgraded with this firmware already.
    type: bool
    default: true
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
author:
  - The Uprovia developers
"""

EXAMPLES = r"""
- name: Upgrade the site's controllers, two canaries first, stop past 10 %
  uprovia.station.upgrade:
    firmware: /srv/firmware/QL300GA2-V1.4.QLB
    expect_sha256: "{{ firmware_sha256 }}"
    targets:
      - tcp=10.20.0.11:5003 id=1
      - tcp=10.20.0.12:5003 id=1
      - port=/dev/ttyUSB0 id=3
    canary: 2
    max_failed: 10%
    label: "{{ inventory_hostname }} change 4711"
    report: /var/lib/uprovia/reports/site.jsonl
  register: upgraded
"""

RETURN = r"""
devices:
  description: One entry per target, in the order given.
  returned: always
  type: list
  elements: dict
  contains:
    target:
      description: The target as the command line names it (C(tcp=10.20.0.11:5003 id=1)).
      type: str
    text:
      description: How it ended ("Upgrade ok.", "Verify error!", "Not run", "Already upgraded").
      type: str
    exit:
      description: The device's exit code; null for a device that was not started.
      type: int
    device_state:
      description: >-
        What the station knows of the device when it let go - unreached, in-loader, released,
        in-loader-erased, running-new.
      type: str
    detail:
      description: What failed and where, when something did.
      type: str
counts:
  description: upgraded, failed, not_run, skipped, released and records_lost, as the run counted them.
  returned: always
  type: dict
run_id:
  description: The run's UUID, in every record it wrote.
  returned: when the run started
  type: str
exit:
  description: The exit code of uprovia-cli.
  returned: always
  type: int
plan:
  description: >-
    In check mode, one entry per target in the order given - target, link_ok (whether a run
    could open its line now; null when not looked at), detail, and skip (already upgraded with
    this firmware, so a run would not contact it).
  returned: in check mode
  type: list
  elements: dict
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

# Exit codes of uprovia-cli that end the run as a whole rather than a device.
USAGE = 2
FIRMWARE_FILE = 3
RECORDS_LOST = 9


def read_events(stdout):
    events = []
    for line in stdout.splitlines():
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            events.append(json.loads(line))
        except ValueError:
            continue
    return events


def threshold_of(max_failed, total):
    """How many devices may end not upgraded before the run has failed its threshold."""
    if max_failed is None:
        return 0
    text = max_failed.strip()
    if text.endswith("%"):
        return int(float(text[:-1]) * total // 100)
    return int(text)


def named(devices):
    return ", ".join(
        "%s (%s%s)"
        % (
            device.get("target"),
            device.get("text"),
            "; " + device["device_state"] if device.get("device_state") else "",
        )
        for device in devices
    )


def summary_of_one(events, targets):
    """A run of one device ends with its result event and no summary: the same facts, as one."""
    results = [event for event in events if event.get("event") == "result"]
    if len(results) != 1:
        return None
    device = dict(results[0])
    device.setdefault("target", targets[0] if targets else None)
    upgraded = 1 if device.get("text") == "Upgrade ok." else 0
    skipped = 1 if device.get("text") == "Already upgraded" else 0
    return dict(devices=[device], upgraded=upgraded, skipped=skipped,
                failed=0 if device.get("exit") in (0, None) else 1,
                not_run=1 if device.get("text") == "Not run" else 0,
                released=1 if device.get("device_state") == "released" else 0,
                records_lost=0, run_id=device.get("run_id"))


def build_command(module, targets_path):
    params = module.params
    argv = [params["cli"], "upgrade", params["firmware"], "--json", "--targets", targets_path]
    # In check mode the play has not made the report's folder yet: with no report there is
    # nothing to skip, and a run would write it where the play makes it.
    report_comes_later = module.check_mode and not os.path.isdir(
        os.path.dirname(os.path.abspath(params["report"])))
    if not report_comes_later:
        argv += ["--report", params["report"]]
    for option, name in (("--expect-sha256", "expect_sha256"), ("--max-failed", "max_failed"),
                         ("--label", "label"), ("--lock-dir", "lock_dir")):
        if params[name] is not None:
            argv += [option, str(params[name])]
    for option, name in (("--canary", "canary"), ("--jobs", "jobs")):
        if params[name] is not None:
            argv += [option, str(params[name])]
    if params["skip_upgraded"] and not report_comes_later:
        argv.append("--skip-upgraded")
    if module.check_mode:
        argv.append("--dry-run")
    return argv


def check_mode_result(module, code, events, result):
    """What a dry run found: the task changes what a run would write, and fails on a line a run
    could not open."""
    plan = [event for event in events if event.get("event") == "plan"]
    summary = next((event for event in events if event.get("event") == "summary"), {})
    result["plan"] = plan
    result["counts"] = {key: summary.get(key) for key in
                        ("upgraded", "failed", "not_run", "skipped", "released", "records_lost")}
    result["changed"] = any(not entry.get("skip") for entry in plan)
    unreachable = [entry for entry in plan if entry.get("link_ok") is False]
    if unreachable:
        module.fail_json(msg="a run could not reach %d of %d devices: %s"
                         % (len(unreachable), len(plan),
                            "; ".join("%s (%s)" % (entry.get("target"), entry.get("detail"))
                                      for entry in unreachable)), **result)
    if code != 0:
        module.fail_json(msg="uprovia-cli --dry-run ended with exit %d: %s"
                         % (code, result["stderr_lines"]), **result)
    module.exit_json(**result)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            firmware=dict(type="path", required=True),
            targets=dict(type="list", elements="str"),
            targets_file=dict(type="path"),
            expect_sha256=dict(type="str"),
            max_failed=dict(type="str"),
            canary=dict(type="int"),
            label=dict(type="str"),
            report=dict(type="path", required=True),
            skip_upgraded=dict(type="bool", default=True),
            lock_dir=dict(type="path"),
            jobs=dict(type="int"),
            cli=dict(type="path", default="uprovia-cli"),
        ),
        required_one_of=[("targets", "targets_file")],
        mutually_exclusive=[("targets", "targets_file")],
        supports_check_mode=True,
    )
    params = module.params

    listed = None
    targets_path = params["targets_file"]
    if params["targets"] is not None:
        listed = tempfile.NamedTemporaryFile("w", prefix="uprovia-targets-", suffix=".txt",
                                             delete=False)
        listed.write("".join(target.strip() + "\n" for target in params["targets"]))
        listed.close()
        targets_path = listed.name
    try:
        argv = build_command(module, targets_path)
        code, stdout, stderr = module.run_command(argv)
    finally:
        if listed is not None:
            os.unlink(listed.name)

    events = read_events(stdout)
    if module.check_mode and code not in (USAGE, FIRMWARE_FILE):
        check_mode_result(module, code, events,
                          dict(changed=False, exit=code, devices=[], cmd=argv,
                               stderr_lines=stderr.splitlines()))
    summary = next((event for event in reversed(events) if event.get("event") == "summary"), None)
    if summary is None:
        summary = summary_of_one(events, params["targets"])
    result = dict(changed=False, exit=code, devices=[], counts={}, cmd=argv,
                  stderr_lines=stderr.splitlines())

    if summary is None or code in (USAGE, FIRMWARE_FILE):
        # The run never got to its devices: a usage error, a bad firmware file, or a crash.
        module.fail_json(msg="uprovia-cli refused the run (exit %d): %s"
                         % (code, stderr.strip() or "no summary"), **result)

    devices = summary.get("devices", [])
    result["devices"] = devices
    result["counts"] = {key: summary.get(key) for key in
                        ("upgraded", "failed", "not_run", "skipped", "released", "records_lost")}
    if summary.get("run_id"):
        result["run_id"] = summary["run_id"]

    written = [device for device in devices
               if device.get("device_state") in ("running-new", "in-loader-erased")
               or device.get("text") == "Upgrade ok."]
    result["changed"] = bool(written)

    erased = [device for device in devices if device.get("device_state") == "in-loader-erased"]
    not_upgraded = [device for device in devices
                    if device.get("exit") not in (0, None) or device.get("text") == "Not run"]
    failed = summary.get("failed") or 0
    if code == RECORDS_LOST or (summary.get("records_lost") or 0) > 0:
        module.fail_json(msg="records could not be written to %s: %s"
                         % (params["report"], stderr.strip()), **result)
    if erased:
        module.fail_json(msg="left erased in their loader, they need another upgrade: %s"
                         % named(erased), **result)
    if failed > threshold_of(params["max_failed"], len(devices)) or (
            params["max_failed"] is None and not_upgraded):
        module.fail_json(msg="%d of %d devices not upgraded: %s"
                         % (len(not_upgraded), len(devices), named(not_upgraded)), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
