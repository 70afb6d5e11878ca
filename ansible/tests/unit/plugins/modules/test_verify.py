# The verify module against canned uprovia-cli output: an audit is never "changed", and fails
# when the command line's verdict says a device does not hold the image or was not compared.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os

from ansible_collections.uprovia.station.plugins.modules import verify
from ansible_collections.uprovia.station.tests.unit.plugins.modules.cli_runs import (
    CliRun, ModuleCase, device, not_run, summary)

TARGETS = ["tcp=127.0.0.1:%d id=1" % port for port in range(27000, 27003)]
SAME = "Verify ok."

CASES = [
    dict(name="every device identical", rc=0,
         lines=[summary([device(27000 + k, "identical", "running-new", SAME, name="door %d" % k)
                         for k in range(3)])],
         failed=False, outcomes=["identical"] * 3, names=["door 0", "door 1", "door 2"]),
    dict(name="one device differs", rc=8,
         lines=[summary([device(27000, "identical", "running-new", SAME),
                         device(27001, "verify-failed", "released", "Verify error!", exit=8,
                                detail="block 2 at 0x0200 differs (compared up to there)"),
                         device(27002, "identical", "running-new", SAME)],
                        verdict="failed", exit=8)],
         failed=True, outcomes=["identical", "verify-failed", "identical"],
         msg=["1 of 3 devices did not end well",
              TARGETS[1] + ": verify-failed - block 2 at 0x0200"]),
    dict(name="one device not reached, one not run", rc=4,
         lines=[summary([device(27000, "not-identified", "unreached", "Connect device error!",
                                exit=4),
                         not_run(27001, "not started: the line is held by another station "
                                        "(process 77 on station-c)"),
                         device(27002, "identical", "running-new", SAME)],
                        verdict="failed", exit=4)],
         failed=True, outcomes=["not-identified", "not-run", "identical"],
         msg=[TARGETS[0] + ": not-identified", "process 77 on station-c"]),
    dict(name="an older uprovia-cli", rc=0,
         lines=[summary([device(27000, "identical", "running-new", SAME)], verdict=None)],
         failed=True, msg=["older than the collection"]),
]


class VerifyRuns(ModuleCase):
    module = verify

    def test_an_audit_shows_the_verdict_and_changes_nothing(self):
        report = os.path.join(self.work, "audit.jsonl")
        for check_mode in (False, True):
            for case in CASES:
                with self.subTest(case["name"], check_mode=check_mode):
                    run = CliRun(case["rc"], case["lines"])
                    ended = self.run_module(dict(targets=TARGETS, report=report), run,
                                            check_mode=check_mode)
                    result = ended.result
                    self.assertEqual(ended.failed, case["failed"], result.get("msg"))
                    self.assertFalse(result["changed"])
                    self.assertEqual(run.argv[1:3], ["verify", self.firmware])
                    self.assertNotIn("--dry-run", run.argv)
                    self.assertEqual("--report" in run.argv, not check_mode, run.argv)
                    for text in case.get("msg", ()):
                        self.assertIn(text, result["msg"])
                    if "outcomes" in case:
                        self.assertEqual([d["outcome"] for d in result["devices"]],
                                         case["outcomes"])
                    if "names" in case:
                        self.assertEqual([d.get("name") for d in result["devices"]],
                                         case["names"])

    def test_a_missing_command_line_is_said_plainly(self):
        ended = self.run_module(dict(targets=TARGETS, cli="uprovia-cli-not-installed"))
        self.assertTrue(ended.failed)
        self.assertIn("uprovia-cli-not-installed was not found", ended.result["msg"])
