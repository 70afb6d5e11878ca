#!/usr/bin/env python3
"""ansible-test sanity over the collection, with Debian's own tools and nothing downloaded.

ansible-test runs each sanity test in a virtual environment of its own and fills it from PyPI.
Here each of those environments is made beforehand where ansible-test looks for it, with the
system's site packages (python3-voluptuous, yamllint, pycodestyle, pylint, ... from Debian) and
marked as complete, so ansible-test uses it as it is and installs nothing. The tests themselves,
their settings and the ignore file (tests/sanity/ignore-2.14.txt) are ansible-test's own.

The collection is copied to ansible_collections/uprovia/station in a temporary folder (where
ansible-test needs it) and run with Debian's /usr/bin/python3 first in PATH, whatever other
python3 comes first in the caller's PATH.

Exit 77 (CTest's skip) when a tool is missing, saying which.

Usage: sanity.py COLLECTION_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"
VERSION = "3.11"
NEEDED = {"voluptuous": "python3-voluptuous", "yamllint": "yamllint",
          "pycodestyle": "pycodestyle", "pylint": "pylint", "yaml": "python3-yaml",
          "jinja2": "python3-jinja2", "ansible_test": "ansible-core"}
SKIP = 77

# Run by Debian's Python: works out where ansible-test looks for each test's environment.
WHERE_VENVS_GO = r"""
import json, os, sys
from ansible_test._internal.commands.sanity import hash_pip_commands
from ansible_test._internal.host_configs import NativePythonConfig
from ansible_test._internal.python_requirements import collect_requirements
python = NativePythonConfig(version=sys.argv[1], path=sys.executable)
folders = set()
for name in sys.argv[2:]:
    minimize = name.startswith("import.")
    commands = collect_requirements(python=python, controller=True, virtualenv=False,
                                    command=None, ansible=False, cryptography=False,
                                    coverage=False, minimize=minimize, sanity=name)
    label = "sanity.%s" % name if commands else "sanity"
    folders.add(os.path.join(os.path.expanduser("~/.ansible/test/venv"), label, sys.argv[1],
                             hash_pip_commands(commands)))
print(json.dumps(sorted(folders)))
"""


def missing_tools():
    if not os.access(PYTHON, os.X_OK):
        return ["%s (python3)" % PYTHON]
    version = subprocess.run([PYTHON, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                             capture_output=True, text=True, check=True).stdout.strip()
    if version != VERSION:
        return ["Python %s as %s (it is %s)" % (VERSION, PYTHON, version)]
    missing = [package for module, package in NEEDED.items()
               if subprocess.run([PYTHON, "-c", "import " + module],
                                 capture_output=True).returncode != 0]
    if shutil.which("ansible-test", path="/usr/bin") is None:
        missing.append("ansible-core (/usr/bin/ansible-test)")
    return missing


def prepare_venvs(environment, collection):
    """Makes every sanity environment ansible-test would fill, from the system's packages."""
    listed = subprocess.run(["/usr/bin/ansible-test", "sanity", "--list-tests",
                             "--python", VERSION],
                            cwd=collection, env=environment, capture_output=True, text=True,
                            check=True).stdout.split()
    names = listed + ["import.module", "import.plugin"]
    folders = json.loads(subprocess.run([PYTHON, "-c", WHERE_VENVS_GO, VERSION] + names,
                                        cwd=collection, env=environment, capture_output=True,
                                        text=True, check=True).stdout)
    libyaml = subprocess.run([PYTHON, "-c", "import yaml; print(json.dumps(hasattr(yaml, "
                              "'CSafeLoader')))".replace("import yaml", "import json, yaml")],
                             capture_output=True, text=True, check=True).stdout.strip()
    for folder in folders:
        subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", "--without-pip", folder],
                       check=True)
        with open(os.path.join(folder, "meta.install.json"), "w") as meta:
            meta.write("[]")
        with open(os.path.join(folder, "meta.yaml.json"), "w") as meta:
            meta.write(libyaml)
        with open(os.path.join(folder, "marker.txt"), "w"):
            pass


def main():
    source = os.path.abspath(sys.argv[1])
    missing = missing_tools()
    if missing:
        print("SKIPPED: ansible-test sanity needs %s (scripts/install-deps installs them)"
              % ", ".join(missing))
        return SKIP
    work = tempfile.mkdtemp(prefix="uprovia-sanity-")
    try:
        collection = os.path.join(work, "ansible_collections", "uprovia", "station")
        shutil.copytree(source, collection,
                        ignore=shutil.ignore_patterns("__pycache__", "output"))
        environment = dict(os.environ, HOME=os.path.join(work, "home"),
                           PATH="/usr/bin:/bin:" + os.environ.get("PATH", ""),
                           ANSIBLE_TEST_PREFER_PODMAN="", PYTHONDONTWRITEBYTECODE="1")
        environment.pop("PYTHONPATH", None)
        prepare_venvs(environment, collection)
        return subprocess.run(["/usr/bin/ansible-test", "sanity", "--python", VERSION,
                               "--color", "no"],
                              cwd=collection, env=environment).returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
