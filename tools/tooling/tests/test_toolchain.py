# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Tests of tools/tooling/toolchain.py: a toolchain is built again exactly
when what builds it changed, a failing step shows the end of its log with
nothing of the sources unescaped, and the compilers find what the folder
holds wherever it lies."""

from __future__ import annotations

import shutil
import subprocess
import unittest
import unittest.mock

from .. import toolchain
from ..commands import Failure
from .common import scratch_folder


class Toolchain(unittest.TestCase):
    """The Windows on ARM64 toolchain, with nothing fetched or built."""

    def test_built_again_when_its_recipe_or_the_compilers_source_changed(self) -> None:
        built = {"mingw-w64": "12.0.0-5", "llvm-toolchain-19": "1:19.1.7-3", "recipe": toolchain.recipe()}
        cases = [
            ("the same", built, "1:19.1.7-3", True),
            ("another clang", built, "1:19.1.7-4", False),
            ("another recipe", {**built, "recipe": "0" * 64}, "1:19.1.7-3", False),
            ("no record", {}, "1:19.1.7-3", False),
        ]
        for name, record, clang, expected in cases:
            with self.subTest(name), unittest.mock.patch.object(toolchain, "installed_source",
                                                                return_value=clang):
                self.assertEqual(toolchain.current(record), expected)

    def test_a_failing_step_shows_its_logs_end_escaped(self) -> None:
        steps = toolchain.Steps(scratch_folder(self))
        with self.assertRaises(Failure) as caught:
            steps.run("hostile", ["sh", "-c", r"printf 'early\n'; for i in $(seq 30); do echo line$i; done; "
                                   r"printf 'late \033]0;title\007\n'; exit 3"], scratch_folder(self))
        message = str(caught.exception)
        self.assertIn("exit status 3", message)
        self.assertIn(r"late \x1b]0;title\x07", message)
        self.assertNotIn("early", message)
        self.assertFalse(any(char < " " and char != "\n" for char in message))

    @unittest.skipUnless(shutil.which(str(toolchain.LLVM_BIN / "clang")), "clang-19 is not installed")
    def test_the_compilers_find_the_folder_they_lie_in_once_it_is_moved(self) -> None:
        scratch = scratch_folder(self)
        toolchain.write_compilers("aarch64-w64-mingw32", scratch / "new")
        (scratch / "new").rename(scratch / "built")
        for name in ("gcc-posix", "g++-posix"):
            with self.subTest(name):
                found = subprocess.run([scratch / "built" / "bin" / f"aarch64-w64-mingw32-{name}",
                                        "-print-resource-dir"], capture_output=True, text=True, check=True)
                self.assertEqual(found.stdout.strip(), f"{scratch}/built/bin/../lib/clang/{toolchain.LLVM}")
                self.assertEqual(found.stderr, "")
