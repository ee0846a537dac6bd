# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The program's cases, as its build registered them with CTest, run on a
packaged program."""

from __future__ import annotations

import concurrent.futures
import json
import os
import subprocess
from pathlib import Path

from ..commands import fail
from .common import stdout_of


def run_cases(preset: str, program: Path | str, *before: str | Path) -> None:
    """Runs tests/run_program.sh's cases on a packaged program: each case as
    the preset's build registered it with CTest, under the emulator and with
    the helpers that the build runs it with, but with the packaged program in
    place of the built one, side by side as CTest runs them. BEFORE goes
    before the packaged program (chroot ROOT, say)."""
    built = Path("build", preset, Path(program).name)
    listing = json.loads(stdout_of(["ctest", "--test-dir", Path("build", preset), "--show-only=json-v1"]))
    cases = []
    for case in listing["tests"]:
        if case["name"].startswith("program."):
            command = []
            for word in case["command"]:
                command += [*map(str, before), str(program)] if same_file(word, built) else [word]
            if command == case["command"]:
                fail(f"{case['name']} of build/{preset} does not run {built}")
            properties = {entry["name"]: entry["value"] for entry in case.get("properties", [])}
            cases.append((case["name"].removeprefix("program."), command, properties))
    if not cases:
        fail(f"build/{preset} has no cases of run_program.sh")
    with concurrent.futures.ThreadPoolExecutor() as pool:
        results = list(pool.map(run_case, cases))
    how = f" (run with {' '.join(map(str, before))})" if before else ""
    passed, skipped = 0, []
    for (name, _, properties), (status, output) in zip(cases, results):
        if status == 0:
            passed += 1
        elif status == properties.get("SKIP_RETURN_CODE"):
            skipped.append(name)
        else:
            fail(f"program.{name} on {program}{how}, status {status}:\n{output}")
    if not passed:
        fail(f"{program}{how}: every case of run_program.sh skipped itself")
    print(f"{program}{how}: {passed} cases of run_program.sh pass"
          + (f", skipped: {' '.join(skipped)}" if skipped else ""))


def run_case(case: tuple[str, list[str], dict]) -> tuple[int, str]:
    """Runs a case with the properties that CTest gives it: its status and
    its output."""
    _, command, properties = case
    environment = dict(os.environ)
    environment.update(item.split("=", 1) for item in properties.get("ENVIRONMENT", []))
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, cwd=properties.get("WORKING_DIRECTORY"),
                            env=environment, check=False)
    return result.returncode, result.stdout.decode(errors="replace").rstrip()


def same_file(word: str, path: Path) -> bool:
    try:
        return os.path.samefile(word, path)
    except OSError:
        return False
