#!/usr/bin/python
# Audits the devices a station host reaches: uprovia-cli reads each device's flash back and
# compares it with the image, writing nothing. The command line decides each device's outcome
# and the run's verdict; the module shows them.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: verify
short_description: Audit whether access-control devices hold a firmware image
version_added: "0.1.0"
description:
  - Runs C(uprovia-cli verify --json) on the host for a list of targets - each device is taken
    into its loader, its flash read back block by block and compared with the image, then it
    is sent back to its firmware. Nothing is erased or written.
  - Never C(changed). The task fails when the command line's verdict is C(failed) - a device
    that differs from the image (outcome C(verify-failed)), one not reached, or one not run -
    and the message names them.
  - In check mode the audit runs as well (it writes nothing to a device) but writes no record.
options:
  firmware:
    description: The C(.QLB) firmware file, on the station host.
    type: path
    required: true
  targets:
    description:
      - The devices, one per item, in the targets-file form C(port=NAME id=N [line=TEXT]) or
        C(tcp=HOST[:PORT] id=N [line=TEXT]), optionally with C(name=TEXT).
      - Exactly one of I(targets) and I(targets_file) is given.
    type: list
    elements: str
  targets_file:
    description: A targets file on the station host, one target a line.
    type: path
  expect_sha256:
    description: Refuse the file unless its SHA-256 is this (64 hexadecimal digits).
    type: str
  label:
    description: A text copied into every record and the summary.
    type: str
  report:
    description: A report file on the station host each device's verify record is appended to.
    type: path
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
    description: The audit writes nothing to any device; in check mode it writes no record either.
author:
  - The Uprovia developers (@uprovia)
"""

EXAMPLES = r"""
- name: Audit the site's controllers before the rollout
  uprovia.station.verify:
    firmware: /srv/firmware/QL300GA2-V1.4.QLB
    targets:
      - tcp=10.20.0.11:5003 id=1 name=main door
      - tcp=10.20.0.12:5003 id=1
  register: audit
  ignore_errors: true

- name: Show which devices differ
  ansible.builtin.debug:
    msg: "{{ audit.devices | rejectattr('outcome', 'eq', 'identical') | map(attribute='target') }}"
"""

RETURN = r"""
verdict:
  description: The command line's verdict - C(ok) when every device holds the image, otherwise
    C(failed).
  returned: when the audit reached its devices
  type: str
  sample: ok
stopped_by:
  description: What kept devices from starting (C(interrupt), ...) or null.
  returned: when the audit reached its devices
  type: str
devices:
  description: One entry per target, in the order given.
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
      description: C(identical), C(verify-failed) (the detail names the first block that
        differs), or why it was not compared (not-identified, wrong-model, port-failed, not-run,
        interrupted, ...).
      type: str
    device_state:
      description: What the station knows of the device when it let go - running-new (holds
        the image and was sent back to it), released, in-loader, unreached.
      type: str
    text:
      description: How it ended, for people; may be reworded.
      type: str
    exit:
      description: The device's exit code; null for a device that was not started.
      type: int
    detail:
      description: What differs or failed, when something did.
      type: str
counts:
  description: The run's counts as the command line printed them.
  returned: always
  type: dict
run_id:
  description: The audit's UUID, in every record it wrote.
  returned: when the audit started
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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.uprovia.station.plugins.module_utils.uprovia_cli import (
    FIRMWARE_FILE, TARGETS_OPTIONS, USAGE, RunRefused, TargetsList, common_arguments,
    failure_message, find_cli, read_events, refusal, run_end)


def main():
    module = AnsibleModule(
        argument_spec=dict(TARGETS_OPTIONS, report=dict(type="path")),
        required_one_of=[("targets", "targets_file")],
        mutually_exclusive=[("targets", "targets_file")],
        supports_check_mode=True,
    )
    params = module.params
    cli = find_cli(module)
    with TargetsList(module) as targets:
        argv = [cli, "verify", params["firmware"]] + common_arguments(module, targets.path)
        if params["report"] is not None and not module.check_mode:
            argv += ["--report", params["report"]]
        code, stdout, stderr = module.run_command(argv)
    events = read_events(stdout)
    result = dict(changed=False, exit=code, devices=[], counts={}, cmd=argv,
                  stderr_lines=targets.explained(stderr).splitlines())

    try:
        end = None if code in (USAGE, FIRMWARE_FILE) else run_end(events, code, params["targets"])
    except RunRefused as old:
        module.fail_json(msg=str(old), **result)
    if end is None:
        module.fail_json(msg=refusal(code, stderr, targets, events), **result)

    result.update(verdict=end["verdict"], stopped_by=end["stopped_by"], devices=end["devices"],
                  counts=end["counts"])
    if end["run_id"]:
        result["run_id"] = end["run_id"]
    if end["verdict"] != "ok":
        module.fail_json(msg=failure_message(end, ("identical",), params["report"]), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
