# Runs uprovia-cli for the station's modules and shows what it decided. The command line
# decides every device's outcome and the run's verdict once; the modules read those values
# (never the operator texts, which may be reworded or translated) and never decide again.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re
import tempfile

# Exit codes of uprovia-cli that end the run before any device: nothing was decided per device.
USAGE = 2
FIRMWARE_FILE = 3
INTERRUPTED = 130

COUNT_KEYS = ("upgraded", "failed", "not_run", "skipped", "identical", "released",
              "records_lost")
DEVICE_KEYS = ("target", "name", "outcome", "device_state", "text", "exit", "detail")
PLAN_KEYS = ("target", "name", "link_ok", "skip", "detail")

TARGETS_OPTIONS = dict(
    firmware=dict(type="path", required=True),
    targets=dict(type="list", elements="str"),
    targets_file=dict(type="path"),
    expect_sha256=dict(type="str"),
    label=dict(type="str"),
    lock_dir=dict(type="path"),
    jobs=dict(type="int"),
    cli=dict(type="path", default="uprovia-cli"),
)

# What an operator does next once a brake or an interruption kept devices from starting.
NEXT_STEP = {
    "canary": "fix what stopped the canary, then run again",
    "max-failed": "see to the failed devices, then run again",
    "stop-on-failure": "see to the failed device, then run again",
    "line-stop": "see to the device that stopped its line, then run again",
    "line-held": "run again once the other station let go of the line",
    "interrupt": "run again to finish",
}

STOPPED_BY = {
    "canary": "the canary",
    "max-failed": "the failure threshold (max_failed)",
    "stop-on-failure": "the stop on the first failure",
    "line-stop": "a shared line that stopped",
    "line-held": "a line another station holds",
    "interrupt": "an interruption",
}


class RunRefused(Exception):
    """uprovia-cli did not get to any device, or printed nothing this collection can read."""


def find_cli(module):
    """The uprovia-cli program to run, or the task fails saying plainly that it is missing."""
    cli = module.params["cli"]
    if os.sep in cli:
        found = cli if os.path.isfile(cli) and os.access(cli, os.X_OK) else None
    else:
        found = module.get_bin_path(cli)
    if found is None:
        module.fail_json(
            msg="%s was not found on this station host: install the uprovia-cli package there, "
                "or give its path in the cli option" % cli, changed=False)
    return found


class TargetsList(object):
    """The task's targets as a file for --targets: a list is written to a temporary file that is
    removed once the run ended; messages about it name the task's items, not the file."""

    def __init__(self, module):
        self.items = module.params["targets"]
        self.path = module.params["targets_file"]
        self.temporary = None

    def __enter__(self):
        if self.items is not None:
            listed = tempfile.NamedTemporaryFile("w", prefix="uprovia-targets-", suffix=".txt",
                                                 delete=False)
            with listed:
                listed.write("".join(item.strip() + "\n" for item in self.items))
            self.temporary = listed.name
            self.path = listed.name
        return self

    def __exit__(self, *exc):
        if self.temporary is not None:
            os.unlink(self.temporary)
        return False

    def explained(self, text):
        """The command line's text with the temporary file's lines named as the task's items."""
        if self.temporary is None:
            return text

        def item(match):
            number = int(match.group(1))
            if 1 <= number <= len(self.items):
                return "targets item %d (%s):" % (number, self.items[number - 1].strip())
            return "targets item %d:" % number

        text = re.sub(re.escape(self.temporary) + r":(\d+):", item, text)
        return text.replace(self.temporary, "the task's targets")


def common_arguments(module, targets_path):
    params = module.params
    argv = ["--json", "--targets", targets_path]
    for option, name in (("--expect-sha256", "expect_sha256"), ("--label", "label"),
                         ("--lock-dir", "lock_dir"), ("--jobs", "jobs")):
        if params.get(name) is not None:
            argv += [option, str(params[name])]
    return argv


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


def device_entry(device):
    entry = dict((key, device.get(key)) for key in DEVICE_KEYS)
    if entry["name"] is None:
        del entry["name"]
    return entry


def plan_entry(event):
    entry = dict((key, event.get(key)) for key in PLAN_KEYS)
    if entry["name"] is None:
        del entry["name"]
    return entry


def run_end(events, code, targets):
    """The run's end as the command line decided it: verdict, stopped_by, devices and counts.

    Several targets end with a summary. A run of one target ends with its result event instead,
    and then the command line's exit code is its verdict (0 only for a device that ended well).
    """
    summary = next((event for event in reversed(events) if event.get("event") == "summary"),
                   None)
    if summary is not None:
        if "verdict" not in summary:
            raise RunRefused(
                "this station's uprovia-cli is older than the collection: its summary has no "
                "verdict, so the run's success cannot be read; upgrade the uprovia-cli package "
                "on this host")
        # Each device's result event carries its outcome too: a summary entry without one
        # takes it from there.
        results = dict((event.get("target"), event) for event in events
                       if event.get("event") == "result" and event.get("target"))
        devices = []
        for device in summary.get("devices", []):
            merged = dict(results.get(device.get("target"), {}))
            merged.update((key, value) for key, value in device.items() if value is not None)
            devices.append(device_entry(merged))
        return dict(verdict=summary["verdict"], stopped_by=summary.get("stopped_by"),
                    devices=devices,
                    counts=dict((key, summary[key]) for key in COUNT_KEYS if key in summary),
                    run_id=summary.get("run_id"), exit=code)
    results = [event for event in events if event.get("event") == "result"]
    if len(results) != 1:
        return None
    result = dict(results[0])
    if "outcome" not in result:
        raise RunRefused(
            "this station's uprovia-cli is older than the collection: its result has no "
            "outcome, so the run's success cannot be read; upgrade the uprovia-cli package "
            "on this host")
    result.setdefault("target", targets[0].strip() if targets else None)
    return dict(verdict="ok" if code == 0 else "failed",
                stopped_by="interrupt" if code == INTERRUPTED else None,
                devices=[device_entry(result)], counts={}, run_id=result.get("run_id"),
                exit=code)


def refusal(code, stderr, targets, events):
    """Why the command line refused the run, in the task's terms."""
    details = [event.get("detail") or event.get("text") for event in events
               if event.get("event") == "result" and (event.get("detail") or event.get("text"))]
    said = stderr.strip() or "; ".join(details) or "it printed no result"
    return "uprovia-cli refused the run (exit %d): %s" % (code, targets.explained(said))


def devices_count(number):
    return "%d device%s" % (number, "" if number == 1 else "s")


def named(device):
    target = device.get("target") or "?"
    if device.get("name"):
        target += " (%s)" % device["name"]
    return target


def described(device):
    why = device.get("detail") or device.get("text") or ""
    return "%s: %s%s" % (named(device), device.get("outcome"), " - " + why if why else "")


def failure_message(end, good_outcomes, report):
    """What stopped what, and what to do next, from the outcome values alone."""
    devices = end["devices"]
    bad = [device for device in devices if device.get("outcome") not in good_outcomes]
    ran_bad = [device for device in bad if device.get("outcome") != "not-run"]
    not_run = [device for device in bad if device.get("outcome") == "not-run"]
    erased = [device for device in devices if device.get("device_state") == "in-loader-erased"]
    lost = [device for device in devices if device.get("outcome") == "records-lost"]
    lost = lost or end["counts"].get("records_lost")
    parts = ["%d of %s did not end well" % (len(bad), devices_count(len(devices)))] if bad else [
        "the run failed (uprovia-cli exit %s)" % end.get("exit")]
    stopped_by = end.get("stopped_by")
    if stopped_by == "canary" and ran_bad:
        parts.append("the canary %s, so %s not started"
                     % (described(ran_bad[0]), devices_count(len(not_run))
                        + (" was" if len(not_run) == 1 else " were")))
    elif stopped_by:
        parts.append("%s kept %s from starting"
                     % (STOPPED_BY.get(stopped_by, stopped_by), devices_count(len(not_run))))
    if erased:
        parts.append("%s left erased: run again (%s)"
                     % (devices_count(len(erased)), ", ".join(named(device) for device in erased)))
    if lost:
        parts.append("records could not be written to %s: free room there, then run again"
                     % (report or "the report"))
    listed = [device for device in bad if stopped_by != "canary" or device is not ran_bad[0]]
    if listed:
        parts.append("; ".join(described(device) for device in listed))
    if stopped_by in NEXT_STEP:
        parts.append(NEXT_STEP[stopped_by])
    elif bad and not erased and not lost:
        parts.append("see to these devices, then run again")
    return "; ".join(parts)


TARGET_FORM = re.compile(r"^(tcp|port)=(\S+)\s+id=(\d+)")


def device_key(target):
    """(link, address, id) of a target named as the command line names it, or None."""
    match = TARGET_FORM.match(target or "")
    if match is None:
        return None
    link = "tcp" if match.group(1) == "tcp" else "serial"
    address = match.group(2)
    if link == "tcp" and not re.search(r":\d+$", address):
        address += ":5003"
    return (link, address, int(match.group(3)))


def images_running(report):
    """Per device, the image hash its last record in the report says it runs (None: not known).

    Read only to show a difference; skipping is the command line's and never decided here.
    """
    images = {}
    if not report or not os.path.isfile(report):
        return images
    with open(report, "rb") as records:
        for line in records:
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if not isinstance(record, dict) or record.get("step") in (None, "none"):
                continue
            key = (record.get("link"), record.get("address"), record.get("id"))
            running = record.get("device_state") == "running-new"
            images[key] = record.get("file_sha256") if running else None
    return images


def image_diff(targets, images, new_sha256, firmware):
    """Ansible's diff: per device, the image it was last recorded running and the new one."""
    before = []
    after = []
    for target in targets:
        key = device_key(target)
        old = images.get(key) if key is not None else None
        if key is not None and key[0] == "serial" and old is None:
            old = next((sha for (link, address, ident), sha in images.items()
                        if link == "serial" and ident == key[2]
                        and os.path.basename(address) == os.path.basename(key[1])), None)
        before.append("%s %s\n" % (target, old or "(no image recorded)"))
        after.append("%s %s\n" % (target, new_sha256))
    return dict(before="".join(before), after="".join(after),
                before_header="images recorded", after_header=firmware)
