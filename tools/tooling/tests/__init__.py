# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The tooling's tests, one module for each part of it that they test."""

import unittest

from . import test_arch, test_install_deps, test_musl, test_toolchain, test_tools


def load_tests(loader: unittest.TestLoader, tests: unittest.TestSuite, _pattern: str | None) -> unittest.TestSuite:
    """Every module's tests, as tools/test-tools runs them."""
    for module in (test_tools, test_install_deps, test_arch, test_musl, test_toolchain):
        tests.addTests(loader.loadTestsFromModule(module))
    return tests
