#!/usr/bin/env python3
"""The collection's play for many sites, run for real with ansible-playbook.

Three station hosts (local connections), each with three devices of its own, served by one
uprovia-devsim --count process per case on loopback TCP. Each case starts simulators of its own
and a report folder of its own, so it meets devices that no earlier case touched:

- all upgraded: every host changed; the same play again: every host ok and the simulators'
  log holds no new frame;
- one device whose flash is corrupt: its host fails, naming it, the others pass;
- devices of another model than the file's: every host fails and every device was sent back to
  its firmware;
- the collection's own play for many sites (two sites at a time, at most 20 % failed): a
  failed site in the first pair keeps the third site's devices from being contacted;
- check mode: a dry run - every host "changed" (a run would upgrade its devices), each
  device's line looked at and reachable, nothing sent to any device and no record written; a
  host given an address where nothing listens fails, naming it, and the others pass;
- the collection's audit play, before and after the upgrade: every device differs before and
  every site fails; every device is identical after, and no site changed;
- the collection's play over one site of ten devices, its canary of another model: nothing is
  upgraded, the other nine are never contacted, and the task and the play fail, naming the
  canary and why;
- a line another station holds, with max_failed "0": the task and the play fail, naming the
  holder, and the held device hears nothing.

Usage: many_sites_test.py UPROVIA_CLI UPROVIA_DEVSIM COLLECTION_DIR [TEST ...]
"""

import fcntl
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

CLI, DEVSIM, COLLECTION = (os.path.abspath(path) for path in sys.argv[1:4])
HERE = os.path.dirname(os.path.abspath(__file__))
MANY_SITES = os.path.join(COLLECTION, "playbooks", "many_sites.yml")
AUDIT_SITES = os.path.join(COLLECTION, "playbooks", "audit_sites.yml")
HOSTS = ("site1", "site2", "site3")
DEVICES_PER_HOST = 3


def free_port_base(count):
    """A run of `count` loopback ports that are free now."""
    for _ in range(50):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            base = probe.getsockname()[1]
        if base + count >= 65535:
            continue
        taken = []
        try:
            for port in range(base, base + count):
                listener = socket.socket()
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                listener.bind(("127.0.0.1", port))
                taken.append(listener)
            return base
        except OSError:
            continue
        finally:
            for listener in taken:
                listener.close()
    raise RuntimeError("no run of free ports")


class Site:
    """One case's simulators, report folder and inventory."""

    def __init__(self, work, name, devsim_options=(), hosts=HOSTS, per_host=DEVICES_PER_HOST):
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        self.names = hosts
        self.per_host = per_host
        count = len(hosts) * per_host
        self.base = free_port_base(count)
        self.log = os.path.join(self.folder, "devsim.jsonl")
        self.simulator = subprocess.Popen(
            [DEVSIM, "--kind", "13", "--count", str(count), "--tcp", str(self.base),
             "--log", self.log, *devsim_options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The simulator names its ports once every device listens.
        ready = self.simulator.stdout.readline()
        if not ready.startswith("tcp 127.0.0.1:"):
            raise RuntimeError("the simulator did not start: %s %s"
                               % (ready, self.simulator.stderr.read()))
        self.inventory = os.path.join(self.folder, "inventory.json")
        hosts = {}
        for index, host in enumerate(self.names):
            first = self.base + index * per_host
            hosts[host] = {
                "ansible_connection": "local",
                "ansible_python_interpreter": sys.executable,
                "uprovia_targets": ["tcp=127.0.0.1:%d id=1" % port
                                    for port in range(first, first + per_host)],
                "uprovia_report_dir": os.path.join(self.folder, "reports"),
                "uprovia_fetch_reports_to": os.path.join(self.folder, "fetched"),
                "uprovia_cli": CLI,
            }
        self.hosts = hosts
        self.write_inventory()

    def write_inventory(self):
        with open(self.inventory, "w") as out:
            json.dump({"stations": {"hosts": self.hosts}}, out)

    def close(self):
        self.simulator.terminate()
        self.simulator.wait(timeout=20)
        self.simulator.stdout.close()
        self.simulator.stderr.close()

    def frames(self):
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as log:
            return sum(1 for line in log if line.strip())

    def frames_of(self, devices):
        """The frames the simulator logged for the given device numbers."""
        if not os.path.exists(self.log):
            return 0
        wanted = set(devices)
        with open(self.log) as log:
            return sum(1 for line in log if line.strip() and json.loads(line)["device"] in wanted)

    def port(self, host, index):
        return self.base + self.names.index(host) * self.per_host + index

    def target(self, host, index):
        return "tcp=127.0.0.1:%d id=1" % self.port(host, index)


class HeldLine:
    """Another station's hold on a TCP line: the lock file the stations share, locked, naming
    its holder."""

    def __init__(self, lock_dir, port):
        os.makedirs(lock_dir, exist_ok=True)
        self.holder = "process %d (another station) on %s" % (os.getpid(), socket.gethostname())
        path = os.path.join(lock_dir, "tcp%%3A127.0.0.1%%3A%d.lock" % port)
        self.file = open(path, "w")
        fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.file.write(self.holder)
        self.file.flush()

    def close(self):
        self.file.close()


def write_firmware(folder, header):
    path = os.path.join(folder, "firmware.QLB")
    with open(path, "wb") as out:
        out.write(header.encode().ljust(16, b"\0"))
        out.write(bytes(range(256)) * 2)
    return path


def write_play(folder):
    path = os.path.join(folder, "play.yml")
    with open(path, "w") as out:
        out.write("""---
- hosts: stations
  gather_facts: false
  roles:
    - role: uprovia.station.site_upgrade
      vars:
        uprovia_firmware: "{{ firmware }}"
""")
    return path


def run_play(site, firmware, *options, play=None):
    """Runs the play (by default a plain one over every host); returns the exit code and the
    json callback's document."""
    collections = os.path.join(site.folder, "collections")
    namespace = os.path.join(collections, "ansible_collections", "uprovia")
    os.makedirs(namespace, exist_ok=True)
    if not os.path.exists(os.path.join(namespace, "station")):
        os.symlink(COLLECTION, os.path.join(namespace, "station"))
    results = os.path.join(site.folder, "results-%d.json" % len(os.listdir(site.folder)))
    environment = dict(os.environ,
                       ANSIBLE_COLLECTIONS_PATH=collections,
                       ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins"),
                       ANSIBLE_CALLBACKS_ENABLED="results_file",
                       UPROVIA_RESULTS_FILE=results,
                       ANSIBLE_LOCALHOST_WARNING="False",
                       ANSIBLE_LOCAL_TEMP=os.path.join(site.folder, "tmp"),
                       ANSIBLE_HOME=os.path.join(site.folder, "ansible-home"),
                       ANSIBLE_NOCOLOR="1",
                       ANSIBLE_FORKS="3")
    done = subprocess.run(
        ["ansible-playbook", "-i", site.inventory, play or write_play(site.folder),
         "-e", "firmware=" + firmware, *options],
        env=environment, capture_output=True, text=True, timeout=600)
    if not os.path.exists(results):
        raise AssertionError("ansible-playbook said nothing: %s %s" % (done.stdout, done.stderr))
    with open(results) as document:
        return done.returncode, json.load(document)


def upgrade_results(document):
    """Each host's result of the upgrade task."""
    return document["tasks"]["uprovia.station.site_upgrade : Upgrade the site's devices"]


class ManySites(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="uprovia-ansible-")
        self.sites = []

    def tearDown(self):
        for site in self.sites:
            site.close()

    def site(self, name, *devsim_options, **layout):
        site = Site(self.work, name, devsim_options, **layout)
        self.sites.append(site)
        return site

    def test_upgrades_every_site_and_a_second_run_touches_nothing(self):
        site = self.site("healthy")
        firmware = write_firmware(site.folder, "QL300GA2   V1")
        code, document = run_play(site, firmware)
        self.assertEqual(code, 0, json.dumps(document["stats"]))
        for host in HOSTS:
            self.assertEqual(document["stats"][host]["failures"], 0, host)
            result = upgrade_results(document)[host]
            self.assertTrue(result["changed"], host)
            self.assertEqual(result["counts"]["upgraded"], DEVICES_PER_HOST, result)
            self.assertTrue(all(device["device_state"] == "running-new"
                                for device in result["devices"]), result)
            self.assertTrue(os.path.exists(os.path.join(site.folder, "fetched", host + ".jsonl")))
        heard = site.frames()
        self.assertGreater(heard, 0)

        code, document = run_play(site, firmware)
        self.assertEqual(code, 0, json.dumps(document["stats"]))
        for host in HOSTS:
            self.assertEqual(document["stats"][host]["changed"], 0, host)
            self.assertFalse(upgrade_results(document)[host]["failed"], host)
            self.assertEqual(upgrade_results(document)[host]["counts"]["skipped"],
                             DEVICES_PER_HOST)
        self.assertEqual(site.frames(), heard, "the second run sent nothing")

    def test_a_faulty_device_fails_its_own_site_only(self):
        # Device 4 is site2's second: its flash differs after programming.
        site = self.site("faulty", "--fault-device", "4", "--corrupt", "0")
        code, document = run_play(site, write_firmware(site.folder, "QL300GA2   V1"))
        self.assertNotEqual(code, 0)
        results = upgrade_results(document)
        self.assertTrue(results["site2"]["failed"], results["site2"])
        self.assertEqual(results["site2"]["verdict"], "failed")
        self.assertIn(site.target("site2", 1), results["site2"]["msg"])
        self.assertEqual([device["outcome"] for device in results["site2"]["devices"]],
                         ["upgraded", "verify-failed", "upgraded"])
        for host in ("site1", "site3"):
            self.assertFalse(results[host]["failed"], results[host])
            self.assertTrue(results[host]["changed"], host)
            self.assertEqual(results[host]["verdict"], "ok")

    def test_devices_of_another_model_fail_every_site_and_are_all_released(self):
        site = self.site("wrong-model", "--model", "QL300GA9")
        code, document = run_play(site, write_firmware(site.folder, "QL300GA2   V1"))
        self.assertNotEqual(code, 0)
        for host, result in upgrade_results(document).items():
            self.assertTrue(result["failed"], host)
            states = [device.get("device_state") for device in result["devices"]]
            self.assertEqual(states, ["released"] * DEVICES_PER_HOST, result)

    def test_the_play_for_many_sites_stops_after_a_failed_pair(self):
        # Device 4 is site2's second; site1 and site2 run first, together.
        site = self.site("brake", "--fault-device", "4", "--corrupt", "0")
        code, document = run_play(site, write_firmware(site.folder, "QL300GA2   V1"),
                                  "-e", "reports=" + os.path.join(site.folder, "fetched"),
                                  play=MANY_SITES)
        self.assertNotEqual(code, 0)
        results = upgrade_results(document)
        self.assertIn(site.target("site2", 1), results["site2"]["msg"])
        self.assertTrue(os.path.exists(os.path.join(site.folder, "fetched", "site2.jsonl")))
        self.assertNotIn("site3", results, "the third site never started")
        self.assertEqual(site.frames_of(range(6, 9)), 0, "site3's devices heard nothing")

    def test_check_mode_is_a_dry_run(self):
        site = self.site("check")
        firmware = write_firmware(site.folder, "QL300GA2   V1")
        code, document = run_play(site, firmware, "--check")
        self.assertEqual(code, 0, json.dumps(document["stats"]))
        for host in HOSTS:
            self.assertEqual(document["stats"][host]["failures"], 0, host)
            result = upgrade_results(document)[host]
            self.assertTrue(result["changed"], "a run would upgrade %s's devices" % host)
            self.assertEqual([entry["link_ok"] for entry in result["plan"]],
                             [True] * DEVICES_PER_HOST, result)
        self.assertFalse(os.path.exists(os.path.join(site.folder, "reports", "site1.jsonl")),
                         "no record written")

        # Port 1 on loopback: nothing listens there, so the connect is refused.
        unreachable = "tcp=127.0.0.1:1 id=1"
        site.hosts["site2"]["uprovia_targets"].append(unreachable)
        site.write_inventory()
        code, document = run_play(site, firmware, "--check")
        self.assertNotEqual(code, 0)
        results = upgrade_results(document)
        self.assertTrue(results["site2"]["failed"], results["site2"])
        self.assertIn(unreachable, results["site2"]["msg"])
        for host in ("site1", "site3"):
            self.assertFalse(results[host]["failed"], results[host])
        self.assertEqual(site.frames(), 0, "check mode sends nothing")

    def test_an_audit_before_and_after_the_upgrade(self):
        if subprocess.run([CLI, "verify", "--help"], capture_output=True).returncode != 0:
            self.skipTest("this uprovia-cli has no verify command")
        site = self.site("audit")
        firmware = write_firmware(site.folder, "QL300GA2   V1")
        code, document = run_play(site, firmware, play=AUDIT_SITES)
        self.assertNotEqual(code, 0, "no site holds the image yet")
        audits = document["tasks"]["Read the site's devices back"]
        for host in HOSTS:
            self.assertTrue(audits[host]["failed"], host)
            self.assertFalse(audits[host]["changed"], host)
            self.assertEqual([device["outcome"] for device in audits[host]["devices"]],
                             ["verify-failed"] * DEVICES_PER_HOST, audits[host])
            self.assertIn(site.target(host, 0) + ": verify-failed", audits[host]["msg"])

        code, document = run_play(site, firmware)
        self.assertEqual(code, 0, json.dumps(document["stats"]))
        code, document = run_play(site, firmware, play=AUDIT_SITES)
        self.assertEqual(code, 0, json.dumps(document["stats"]))
        audits = document["tasks"]["Read the site's devices back"]
        for host in HOSTS:
            self.assertEqual(document["stats"][host]["changed"], 0, host)
            self.assertEqual(audits[host]["verdict"], "ok")
            self.assertEqual([device["outcome"] for device in audits[host]["devices"]],
                             ["identical"] * DEVICES_PER_HOST, audits[host])

    def test_a_failed_canary_fails_the_task_and_the_play(self):
        # One site of ten devices; the first, the canary, is of another model.
        site = self.site("canary", "--fault-device", "0", "--model", "QL300GA9",
                         hosts=("site1",), per_host=10)
        code, document = run_play(site, write_firmware(site.folder, "QL300GA2   V1"),
                                  "-e", "reports=" + os.path.join(site.folder, "fetched"),
                                  play=MANY_SITES)
        self.assertNotEqual(code, 0, "the play fails")
        self.assertEqual(document["stats"]["site1"]["failures"], 1)
        result = upgrade_results(document)["site1"]
        self.assertTrue(result["failed"], result)
        self.assertFalse(result["changed"], "nothing was written")
        self.assertEqual((result["verdict"], result["stopped_by"]), ("failed", "canary"))
        self.assertEqual([device["outcome"] for device in result["devices"]],
                         ["wrong-model"] + ["not-run"] * 9)
        self.assertEqual(result["devices"][0]["device_state"], "released")
        self.assertIn("the canary %s: wrong-model" % site.target("site1", 0), result["msg"])
        self.assertIn("9 devices were not started", result["msg"])
        self.assertEqual(site.frames_of(range(1, 10)), 0, "the other nine heard nothing")

    def test_a_line_held_by_another_station_fails_the_task_and_the_play(self):
        site = self.site("held", hosts=("site1",))
        lock_dir = os.path.join(site.folder, "locks")
        site.hosts["site1"].update(uprovia_lock_dir=lock_dir, uprovia_max_failed="0")
        site.write_inventory()
        held = HeldLine(lock_dir, site.port("site1", 1))
        try:
            code, document = run_play(site, write_firmware(site.folder, "QL300GA2   V1"))
        finally:
            held.close()
        self.assertNotEqual(code, 0, "the play fails")
        result = upgrade_results(document)["site1"]
        self.assertTrue(result["failed"], result)
        self.assertEqual(result["verdict"], "failed")
        self.assertEqual(result["devices"][1]["outcome"], "not-run")
        self.assertIn(site.target("site1", 1) + ": not-run", result["msg"])
        self.assertIn(held.holder, result["msg"])
        self.assertEqual(site.frames_of([1]), 0, "the held device heard nothing")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
