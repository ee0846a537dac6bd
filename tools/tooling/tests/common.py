# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What the tests of the tooling share: a commit to name, and scratch
folders of a test's own."""

from __future__ import annotations

import shutil
import tempfile
import unittest
import unittest.mock
from pathlib import Path

COMMIT = "0123456789abcdef0123456789abcdef01234567"


def scratch_folder(test: unittest.TestCase) -> Path:
    """A folder of a test's own, removed after it."""
    folder = Path(tempfile.mkdtemp())
    test.addCleanup(shutil.rmtree, folder)
    return folder


def scratch_dist(test: unittest.TestCase, *modules: object) -> Path:
    """A scratch folder that the modules of a release and its check take
    for build/dist for the length of a test."""
    dist = scratch_folder(test)
    for module in modules:
        patch = unittest.mock.patch.object(module, "DIST", dist)
        patch.start()
        test.addCleanup(patch.stop)
    return dist
