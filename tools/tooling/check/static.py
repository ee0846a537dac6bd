# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The tarball of a static program."""

from __future__ import annotations

import shutil
from pathlib import Path

from ..project import Package
from ..targets import Target
from .cases import run_cases
from .common import DIST, chroot, emulator, packaged_program, stdout_of
from .hardening import check_static


def check_static_tarball(target: Target, package: Package, work: Path) -> None:
    """The native static program is run in a root that holds nothing else: no
    loader, no C library, no /dev. A foreign one cannot be, with no
    binfmt_misc to hand it to qemu there, but asks for nothing that the empty
    environment and qemu with no library tree would not show."""
    stdout_of(["tar", "-C", work, "-xzf", DIST / package.file_name])
    top = work / package.stem
    program = packaged_program(package, top / "bin/makeIncrementor")
    check_static(target, program, top / "share/doc/makeincrementor/THIRD-PARTY-NOTICES")
    run_cases(target.preset, program.path)
    if not emulator(target.preset):
        root = work / f"empty-root-{package.arch}"
        root.mkdir()
        shutil.copy2(program.path, root)
        run_cases(target.preset, "/makeIncrementor", chroot(), root)
