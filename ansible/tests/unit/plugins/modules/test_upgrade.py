# The upgrade module against canned uprovia-cli output, one case per verdict and outcome: the
# task shows the command line's verdict and outcomes, and decides nothing of its own.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import json
import os

from ansible_collections.uprovia.station.plugins.modules import upgrade
from ansible_collections.uprovia.station.tests.unit.plugins.modules.cli_runs import (
    CliRun, ModuleCase, device, not_run, summary)

TARGETS = ["tcp=127.0.0.1:%d id=1" % port for port in range(27000, 27004)]
OK = "Upgrade ok."
HELD = ("not started: the line is held by another station (process 4242 on station-b, "
        "lock /run/uprovia/tcp-127.0.0.1-27001)")
CANARY = ("not started: the canary (the first 1 targets) was not all upgraded: "
          "tcp=127.0.0.1:27000 id=1 was not (--canary 1)")
THRESHOLD = "not started: 2 devices were not upgraded, more than the 1 that --max-failed 1 allows"

# name, options, uprovia-cli's exit code, its JSON lines and stderr, then what the task shows:
# failed, changed, texts its message holds, and words the command line must have been given.
CASES = [
    dict(name="all upgraded, the texts translated", options={}, rc=0,
         lines=[summary([device(27000 + k, "upgraded", "running-new", u"\u5347\u7ea7\u6210\u529f")
                         for k in range(4)], upgraded=4)],
         failed=False, changed=True, argv=["--skip-upgraded", "--report"]),
    dict(name="all skipped by the report", options={}, rc=0,
         lines=[summary([device(27000 + k, "skipped", "unreached", "Already upgraded")
                         for k in range(4)], skipped=4)],
         failed=False, changed=False),
    dict(name="all identical on the device", options=dict(skip_identical=True), rc=0,
         lines=[summary([device(27000 + k, "identical", "running-new", "Verify ok.")
                         for k in range(4)], skipped=4)],
         failed=False, changed=False, argv=["--skip-identical"]),
    dict(name="a rerun's text says upgraded, the outcome says it was not",
         options={}, rc=8,
         lines=[summary([device(27000, "verify-failed", "in-loader-erased", OK, exit=8)]
                        + [device(27000 + k, "skipped", "unreached", OK) for k in (1, 2, 3)],
                        verdict="failed", exit=8, failed=1, skipped=3)],
         failed=True, changed=True, msg=["1 device left erased: run again", TARGETS[0]]),
    dict(name="canary of another model: nothing upgraded, the rest not started",
         options=dict(canary=1, max_failed="10%"), rc=5,
         lines=[summary([device(27000, "wrong-model", "released", "Firmware file type error!",
                                exit=5, detail="the device reports the model QL300GA9")]
                        + [not_run(27000 + k, CANARY) for k in (1, 2, 3)],
                        verdict="failed", stopped_by="canary", exit=5, failed=1, not_run=3,
                        released=1)],
         failed=True, changed=False,
         msg=["the canary " + TARGETS[0] + ": wrong-model", "QL300GA9",
              "3 devices were not started", "fix what stopped the canary"],
         argv=["--canary", "1", "--max-failed", "10%"]),
    dict(name="threshold passed: two erased, the rest not started",
         options=dict(max_failed="1"), rc=8,
         lines=[summary([device(27000, "upgraded", "running-new", OK),
                         device(27001, "verify-failed", "in-loader-erased", "Verify error!",
                                exit=8, detail="block 1 at 0x0100"),
                         device(27002, "verify-failed", "in-loader-erased", "Verify error!",
                                exit=8, detail="block 1 at 0x0100"),
                         not_run(27003, THRESHOLD)],
                        verdict="failed", stopped_by="max-failed", exit=8, upgraded=1, failed=2,
                        not_run=1)],
         failed=True, changed=True,
         msg=["the failure threshold (max_failed) kept 1 device from starting",
              "2 devices left erased: run again (%s, %s)" % (TARGETS[1], TARGETS[2]),
              TARGETS[3] + ": not-run - " + THRESHOLD]),
    dict(name="within the share max_failed allows, still failed: the module has no threshold",
         options=dict(max_failed="50%"), rc=7,
         lines=[summary([device(27000, "program-failed", "in-loader", "Program/Download error!",
                                exit=7)]
                        + [device(27000 + k, "upgraded", "running-new", OK) for k in (1, 2, 3)],
                        verdict="failed", exit=7, upgraded=3, failed=1)],
         failed=True, changed=True, msg=["1 of 4 devices did not end well",
                                         TARGETS[0] + ": program-failed"]),
    dict(name="a line held by another station", options=dict(max_failed="0"), rc=6,
         lines=[summary([device(27000, "upgraded", "running-new", OK),
                         not_run(27001, HELD)],
                        verdict="failed", stopped_by="line-held", exit=6, upgraded=1,
                        not_run=1)],
         failed=True, changed=True,
         msg=["a line another station holds kept 1 device from starting",
              TARGETS[1] + ": not-run", "process 4242 on station-b",
              "run again once the other station let go of the line"]),
    dict(name="interrupted: one left erased, the rest not started", options={}, rc=130,
         lines=[summary([device(27000, "upgraded", "running-new", OK),
                         device(27001, "interrupted", "in-loader-erased", "Interrupted",
                                exit=130),
                         not_run(27002, "not started: the run was interrupted"),
                         not_run(27003, "not started: the run was interrupted")],
                        verdict="failed", stopped_by="interrupt", exit=130, upgraded=1, failed=1,
                        not_run=2)],
         failed=True, changed=True,
         msg=["an interruption kept 2 devices from starting", "1 device left erased",
              "run again to finish"]),
    dict(name="records lost: every device upgraded, the report not written", options={}, rc=9,
         lines=[summary([device(27000 + k, "records-lost", "running-new", OK) for k in range(2)],
                        verdict="failed", exit=9, upgraded=2, records_lost=2)],
         failed=True, changed=True, msg=["records could not be written to"]),
    dict(name="records lost, counted by the run only: every device upgraded", options={}, rc=9,
         lines=[summary([device(27000 + k, "upgraded", "running-new", OK) for k in range(2)],
                        verdict="failed", exit=9, upgraded=2, records_lost=1)],
         failed=True, changed=True,
         msg=["the run failed (uprovia-cli exit 9)", "records could not be written to"],
         msg_lacks=["did not end well"]),
    dict(name="outcomes told by the result events only", options={}, rc=5,
         lines=[json.dumps(dict(event="result", target=TARGETS[0], step="upgrade", row=16,
                                text="Firmware file type error!", exit=5, outcome="wrong-model",
                                device_state="released")),
                json.dumps(dict(event="result", target=TARGETS[1], step="upgrade", row=23,
                                text=OK, exit=0, outcome="upgraded", device_state="running-new")),
                summary([dict(device(27000 + k, None, state, text, exit=code), outcome=None)
                         for k, state, text, code in ((0, "released", "x", 5),
                                                      (1, "running-new", OK, 0))],
                        verdict="failed", exit=5, upgraded=1, failed=1)],
         failed=True, changed=True, outcomes=["wrong-model", "upgraded"],
         msg=[TARGETS[0] + ": wrong-model"]),
    dict(name="an older uprovia-cli: a summary without a verdict", options={}, rc=0,
         lines=[summary([device(27000, "upgraded", "running-new", OK)], verdict=None)],
         failed=True, changed=False, msg=["older than the collection", "no verdict"]),
    dict(name="one target without a summary: its result and exit code",
         options=dict(targets=TARGETS[:1], skip_upgraded=False), rc=0,
         lines=[json.dumps(dict(event="result", step="upgrade", row=23, text=OK, exit=0,
                                outcome="upgraded"))],
         failed=False, changed=True, outcomes=["upgraded"]),
    dict(name="one target that failed", options=dict(targets=TARGETS[:1], skip_upgraded=False),
         rc=8, lines=[json.dumps(dict(event="result", step="upgrade", row=25,
                                      text="Verify error!", exit=8, outcome="verify-failed",
                                      device_state="in-loader-erased"))],
         failed=True, changed=True, msg=[TARGETS[0], "1 device left erased"]),
    dict(name="an older uprovia-cli: one result without an outcome",
         options=dict(targets=TARGETS[:1], skip_upgraded=False), rc=0,
         lines=[json.dumps(dict(event="result", step="upgrade", row=23, text=OK, exit=0))],
         failed=True, changed=False, msg=["older than the collection", "no outcome"]),
    dict(name="a mistake in the targets names the task's item, not the temporary file",
         options=dict(targets=[TARGETS[0], "tcp=127.0.0.1:27001 id=1 door=3"]), rc=2,
         stderr='uprovia-cli: {targets}:2: unknown key "door" (port, tcp, id and line are '
                "known)\nuprovia-cli: Try 'uprovia-cli upgrade --help'.\n",
         failed=True, changed=False,
         msg=['targets item 2 (tcp=127.0.0.1:27001 id=1 door=3): unknown key "door"'],
         msg_lacks=["uprovia-targets-"]),
    dict(name="a bad firmware file", options={}, rc=3,
         lines=[json.dumps(dict(event="result", step="upgrade", row=9,
                                text="Load firmware file error!", exit=3, outcome="file-error",
                                detail="no image bytes after the header"))],
         failed=True, changed=False, msg=["exit 3", "no image bytes after the header"]),
    dict(name="names carried into the results and the message", options={}, rc=8,
         lines=[summary([device(27000, "upgraded", "running-new", OK, name="main door"),
                         device(27001, "verify-failed", "in-loader-erased", "Verify error!",
                                exit=8, name="door 121")],
                        verdict="failed", exit=8, upgraded=1, failed=1)],
         failed=True, changed=True, names=["main door", "door 121"],
         msg=[TARGETS[1] + " (door 121)"]),
]

CHECK_CASES = [
    dict(name="every line reachable: a run would upgrade", rc=0,
         lines=[json.dumps(dict(event="plan", target=target, id=1, link_ok=True,
                                detail="connected and closed", skip=False))
                for target in TARGETS[:2]]
         + [json.dumps(dict(event="summary", dry_run=True, reachable=2, unreachable=0,
                            upgraded=0, failed=0, not_run=2, skipped=0, released=0,
                            records_lost=0, exit=0))],
         failed=False, changed=True),
    dict(name="every device already upgraded: nothing to do", rc=0,
         lines=[json.dumps(dict(event="plan", target=TARGETS[0], id=1, link_ok=None,
                                detail="", skip=True))]
         + [json.dumps(dict(event="summary", dry_run=True, reachable=0, unreachable=0,
                            upgraded=0, failed=0, not_run=0, skipped=1, released=0,
                            records_lost=0, exit=0))],
         failed=False, changed=False),
    dict(name="a line a run could not open", rc=6,
         lines=[json.dumps(dict(event="plan", target=TARGETS[0], id=1, link_ok=False,
                                detail="connection refused", skip=False))]
         + [json.dumps(dict(event="summary", dry_run=True, reachable=0, unreachable=1,
                            upgraded=0, failed=0, not_run=1, skipped=0, released=0,
                            records_lost=0, exit=6))],
         failed=True, changed=True, msg=[TARGETS[0] + " (connection refused)"]),
]


class UpgradeRuns(ModuleCase):
    module = upgrade

    def setUp(self):
        super(UpgradeRuns, self).setUp()
        self.report = os.path.join(self.work, "site.jsonl")

    def test_the_task_shows_the_verdict(self):
        for case in CASES:
            with self.subTest(case["name"]):
                run = CliRun(case["rc"], case.get("lines", ()), case.get("stderr", ""))
                options = dict(dict(targets=TARGETS, report=self.report), **case["options"])
                ended = self.run_module(options, run)
                result = ended.result
                self.assertEqual(ended.failed, case["failed"], result.get("msg"))
                self.assertEqual(result["changed"], case["changed"], result)
                for text in case.get("msg", ()):
                    self.assertIn(text, result.get("msg", ""))
                for text in case.get("msg_lacks", ()):
                    self.assertNotIn(text, result.get("msg", ""))
                for word in case.get("argv", ()):
                    self.assertIn(word, run.argv)
                self.assertEqual(run.argv[1:3], ["upgrade", self.firmware])
                self.assertNotIn("--dry-run", run.argv)
                self.assertEqual(run.targets_text, "".join(t + "\n" for t in options["targets"]))
                if "outcomes" in case:
                    self.assertEqual([d["outcome"] for d in result["devices"]], case["outcomes"])
                if "names" in case:
                    self.assertEqual([d.get("name") for d in result["devices"]], case["names"])
                if ended.failed and "verdict" in result:
                    self.assertEqual(result["verdict"], "failed")

    def test_check_mode_is_a_dry_run(self):
        for case in CHECK_CASES:
            with self.subTest(case["name"]):
                run = CliRun(case["rc"], case["lines"])
                ended = self.run_module(dict(targets=TARGETS[:2], report=self.report,
                                             skip_identical=True), run, check_mode=True)
                self.assertEqual(ended.failed, case["failed"], ended.result.get("msg"))
                self.assertEqual(ended.result["changed"], case["changed"])
                self.assertIn("--dry-run", run.argv)
                # A dry run reads nothing back: the comparison is the run's.
                self.assertNotIn("--skip-identical", run.argv)
                for text in case.get("msg", ()):
                    self.assertIn(text, ended.result["msg"])
                plan = ended.result["plan"]
                self.assertEqual(ended.result["devices"], plan)
                self.assertTrue(all(set(entry) == {"target", "link_ok", "skip", "detail"}
                                    for entry in plan), plan)

    def test_a_missing_command_line_is_said_plainly(self):
        for cli in (os.path.join(self.work, "no-such-uprovia-cli"), "uprovia-cli-not-installed"):
            with self.subTest(cli):
                ended = self.run_module(dict(targets=TARGETS, report=self.report, cli=cli))
                self.assertTrue(ended.failed)
                self.assertIn(cli + " was not found on this station host", ended.result["msg"])

    def test_diff_shows_each_device_s_recorded_image_and_the_new_one(self):
        records = [
            dict(step="upgrade", link="tcp", address="127.0.0.1:27000", id=1,
                 file_sha256="a" * 64, device_state="running-new"),
            dict(step="upgrade", link="tcp", address="127.0.0.1:27001", id=1,
                 file_sha256="b" * 64, device_state="running-new"),
            # The second device's last upgrade failed: it no longer runs the image before.
            dict(step="upgrade", link="tcp", address="127.0.0.1:27001", id=1,
                 file_sha256="c" * 64, device_state="in-loader-erased"),
            dict(step="none", link="tcp", address="127.0.0.1:27000", id=1,
                 file_sha256="c" * 64, device_state="unreached"),
        ]
        with open(self.report, "w") as report:
            report.write("".join(json.dumps(record) + "\n" for record in records))
            report.write('{"step": "upgrade", "torn\n')
        run = CliRun(0, [summary([device(27000 + k, "upgraded", "running-new", "Upgrade ok.")
                                  for k in range(3)], upgraded=3)])
        ended = self.run_module(dict(targets=TARGETS[:3], report=self.report), run, diff=True)
        self.assertFalse(ended.failed, ended.result.get("msg"))
        diff = ended.result["diff"]
        self.assertEqual(diff["before"].splitlines(),
                         [TARGETS[0] + " " + "a" * 64,
                          TARGETS[1] + " (no image recorded)",
                          TARGETS[2] + " (no image recorded)"])
        with open(self.firmware, "rb") as image:
            sha = hashlib.sha256(image.read()).hexdigest()
        self.assertEqual(diff["after"].splitlines(), [target + " " + sha for target in TARGETS[:3]])
