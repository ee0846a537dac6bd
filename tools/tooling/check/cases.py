# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The program's cases, as its build registered them with CTest, run by
ctest on a packaged program."""

from __future__ import annotations

import os
import tempfile
from pathlib import Path
from xml.etree import ElementTree

from .. import project
from ..commands import call, fail
from ..targets import CTEST_OPTIONS


def run_cases(preset: str, program: Path | str, *before: str | Path) -> None:
    """Runs tests/run_program.sh's cases on a packaged program: the cases
    that the preset's build registered with CTest, labelled program, run by
    ctest side by side as the build runs them, with its emulator and its
    helpers, but the packaged program in place of the built one. BEFORE goes
    before the packaged program (chroot ROOT, say)."""
    how = f" (run with {' '.join(map(str, before))})" if before else ""
    # ctest runs the cases in the build's folders.
    if not Path(program).is_absolute():
        fail(f"{program}: not an absolute path")
    tested = ";".join(map(str, [*before, program]))
    with tempfile.TemporaryDirectory() as name:
        junit = Path(name, "cases.xml")
        result = call(["ctest", "--test-dir", project.build_tree(preset), "-L", "^program$", *CTEST_OPTIONS,
                       "-j", str(os.cpu_count() or 1), "--output-junit", junit],
                      env=dict(os.environ, MAKEINCREMENTOR_TESTED_PROGRAM=tested), stdout="captured",
                      stderr="joined", check=False)
        if result.status != 0:
            fail(f"the cases of run_program.sh fail on {program}{how}:\n{result.output.rstrip()}")
        cases = ElementTree.parse(junit).getroot().iter("testcase")
        outcomes = {case.get("name", "").removeprefix("program."): case.find("skipped") is None for case in cases}
    passed = sum(outcomes.values())
    skipped = sorted(name for name, ran in outcomes.items() if not ran)
    if not passed:
        fail(f"{program}{how}: every case of run_program.sh skipped itself")
    print(f"{program}{how}: {passed} cases of run_program.sh pass"
          + (f", skipped: {' '.join(skipped)}" if skipped else ""))
