#!/usr/bin/env python3
"""The collection's module unit tests (COLLECTION_DIR/tests/unit), run with unittest.

The tests import the collection as ansible_collections.uprovia.station, so the collection is
linked under that name in a temporary folder put first on the import path.

Usage: module_units.py COLLECTION_DIR
"""

import os
import sys
import tempfile
import unittest

collection = os.path.abspath(sys.argv[1])
root = tempfile.mkdtemp(prefix="uprovia-collection-")
namespace = os.path.join(root, "ansible_collections", "uprovia")
os.makedirs(namespace)
os.symlink(collection, os.path.join(namespace, "station"))
sys.path.insert(0, root)
sys.dont_write_bytecode = True  # nothing written into the source tree

names = []
units = os.path.join(collection, "tests", "unit")
for folder, _, files in os.walk(units):
    for file in sorted(files):
        if file.startswith("test_") and file.endswith(".py"):
            relative = os.path.relpath(os.path.join(folder, file[:-3]), units)
            names.append("ansible_collections.uprovia.station.tests.unit."
                         + relative.replace(os.sep, "."))
if not names:
    sys.exit("no unit tests under %s" % units)
suite = unittest.defaultTestLoader.loadTestsFromNames(sorted(names))
outcome = unittest.TextTestRunner(verbosity=2).run(suite)
sys.exit(0 if outcome.wasSuccessful() else 1)
