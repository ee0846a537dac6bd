# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""A .deb: its dependencies, its program, and this machine's installed and
removed."""

from __future__ import annotations

import os
import re
import shutil
from pathlib import Path

import debian.debfile

from ..commands import call, fail
from ..project import NAME, Package
from ..targets import Target
from .cases import run_cases
from .common import DIST, packaged_program, report, stdout_of
from .hardening import check_code, check_fortified, check_headers, processor


def check_deb(target: Target, package: Package, work: Path) -> None:
    deb = DIST / package.file_name
    depends = debian.debfile.DebFile(str(deb)).debcontrol().get("Depends", "")
    if not re.match(r"libc6 \(>= [0-9.]+\)(,|$)", depends):
        fail(f"{package.arch} .deb depends on: {depends}")
    stdout_of(["dpkg-deb", "-x", deb, work / package.arch])
    program = packaged_program(package, work / package.arch / "usr/bin/makeIncrementor")
    print(f"{program.path}: depends on {depends}")
    check_headers(program, ["libc.so.6", *processor(target, program).deb_needs])
    check_fortified(program)
    check_code(target, program)
    run_cases(target.preset, program.path)


def check_native_deb(target: Target, native: str, work: Path) -> None:
    """This machine's own .deb, which it can install: its manual page, and
    the program installed, run from the PATH, and removed."""
    print("man --warnings on the manual page")
    page = work / native / "usr/share/man/man1/makeIncrementor.1.gz"
    warnings = call(["man", "--warnings", "-E", "UTF-8", "-l", page], stdout="discarded", stderr="captured",
                    check=False, env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")).errors
    if warnings:
        fail(f"the manual page has warnings: {warnings}")

    print(f"the {native} .deb installed, run from the PATH, and removed")
    try:
        # A run that stopped half-way may have left it installed.
        remove_quietly()
        report(["dpkg", "-i", DIST / Package("deb", native).file_name],
               f"dpkg does not install the {native} .deb")
        if shutil.which("makeIncrementor", path="/usr/bin:/bin") != "/usr/bin/makeIncrementor":
            fail("makeIncrementor is not on the PATH")
        run_cases(target.preset, "/usr/bin/makeIncrementor")
        stdout_of(["man", "-w", "makeIncrementor"])
        report(["dpkg", "-r", NAME], f"dpkg does not remove the {native} .deb")
        if Path("/usr/bin/makeIncrementor").exists():
            fail("makeIncrementor is still installed")
    finally:
        remove_quietly()


def remove_quietly() -> None:
    call(["dpkg", "-r", NAME], stdout="captured", stderr="captured", check=False)
