# Runs a module of the collection in this process against canned uprovia-cli output: the
# module's run_command answers with the case's exit code, JSON lines and stderr, and its
# exit_json/fail_json end the run with what the task would show.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import stat
import tempfile
import unittest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes

try:
    from unittest import mock
except ImportError:  # pragma: no cover
    import mock


class TaskEnded(Exception):
    def __init__(self, failed, result):
        super(TaskEnded, self).__init__(result.get("msg"))
        self.failed = failed
        self.result = result


def _exit_json(module, **result):
    raise TaskEnded(False, result)


def _fail_json(module, **result):
    raise TaskEnded(True, result)


def summary(devices, verdict="ok", stopped_by=None, exit=0, **counts):
    """A summary line as uprovia-cli --json ends a run of several targets."""
    line = dict(event="summary", devices=devices, upgraded=0, failed=0, not_run=0, skipped=0,
                released=0, records_lost=0, run_id="0b0e5a53-2d2c-4a55-9d4c-54b7e6f0e1a1",
                label=None, exit=exit)
    line.update(counts)
    if verdict is not None:
        line.update(verdict=verdict, stopped_by=stopped_by)
    return json.dumps(line)


def device(port, outcome, state, text, exit=0, detail=None, name=None):
    entry = dict(target="tcp=127.0.0.1:%d id=1" % port, id=1, model="QL300GA2", row=23,
                 text=text, exit=exit, detail=detail, seconds=1.2, device_state=state,
                 outcome=outcome)
    if name is not None:
        entry["name"] = name
    return entry


def not_run(port, why):
    return dict(target="tcp=127.0.0.1:%d id=1" % port, id=1, model=None, row=None,
                text="Not run", exit=None, detail=why, seconds=None, device_state="unreached",
                outcome="not-run")


class CliRun(object):
    """One call of uprovia-cli as the module makes it: argv is kept, the targets file read."""

    def __init__(self, rc, lines=(), stderr=""):
        self.rc = rc
        self.lines = lines
        self.stderr = stderr
        self.argv = None
        self.targets_text = None

    def __call__(self, module, argv, *args, **kwargs):
        self.argv = argv
        targets = argv[argv.index("--targets") + 1]
        with open(targets) as listed:
            self.targets_text = listed.read()
        return self.rc, "".join(line + "\n" for line in self.lines), self.stderr.format(
            targets=targets)


class ModuleCase(unittest.TestCase):
    """Runs self.module's main() with the given options and a canned CliRun."""

    module = None

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="uprovia-module-")
        self.cli = os.path.join(self.work, "uprovia-cli")
        with open(self.cli, "w") as program:
            program.write("#!/bin/sh\nexit 99\n")
        os.chmod(self.cli, stat.S_IRWXU)
        self.firmware = os.path.join(self.work, "QL300GA2.QLB")
        with open(self.firmware, "wb") as image:
            image.write(b"QL300GA2   V1".ljust(16, b"\0") + bytes(bytearray(range(256))))

    def run_module(self, options, run=None, check_mode=False, diff=False):
        arguments = dict(dict(firmware=self.firmware, cli=self.cli), **options)
        arguments["_ansible_check_mode"] = check_mode
        arguments["_ansible_diff"] = diff
        calls = []

        def answer(module, argv, *args, **kwargs):
            calls.append(argv)
            if run is None:
                raise AssertionError("uprovia-cli was run: %s" % argv)
            return run(module, argv, *args, **kwargs)

        with mock.patch.object(basic, "_ANSIBLE_ARGS",
                               to_bytes(json.dumps(dict(ANSIBLE_MODULE_ARGS=arguments)))), \
                mock.patch.object(basic.AnsibleModule, "exit_json", _exit_json), \
                mock.patch.object(basic.AnsibleModule, "fail_json", _fail_json), \
                mock.patch.object(basic.AnsibleModule, "run_command", answer):
            with self.assertRaises(TaskEnded) as ended:
                self.module.main()
        return ended.exception
