# Writes what the play did to the JSON file UPROVIA_RESULTS_FILE names: each host's stats and
# the result of each task on each host. ansible-core has no JSON output of its own.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "results_file"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.results = {}

    def _keep(self, result, failed):
        task = result._task.get_name()
        kept = dict(result._result, failed=failed)
        self.results.setdefault(task, {})[result._host.get_name()] = kept

    def v2_runner_on_ok(self, result):
        self._keep(result, False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._keep(result, True)

    def v2_playbook_on_stats(self, stats):
        document = {"stats": {host: stats.summarize(host) for host in sorted(stats.processed)},
                    "tasks": self.results}
        with open(os.environ["UPROVIA_RESULTS_FILE"], "w") as out:
            json.dump(document, out, default=str)
