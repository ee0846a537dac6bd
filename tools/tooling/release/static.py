# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The tarball of a static program."""

from __future__ import annotations

from ..project import Package
from ..targets import Target
from ..commands import pipe
from .common import DIST, Release, refuse_loader, stage, tar_command


def write(release: Release, target: Target, package: Package) -> None:
    staged = release.work / "stage"
    files = stage(release, target.preset, f"/{package.stem}", staged, "--strip")
    refuse_loader(staged / package.stem / files.program)
    pipe([*tar_command(release.epoch), "-C", str(staged), "-cf", "-", package.stem],
         ["gzip", "-9n"], DIST / package.file_name)
