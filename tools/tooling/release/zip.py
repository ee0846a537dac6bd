# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The zip of a Windows program."""

from __future__ import annotations


from ..project import Package
from ..targets import Target
from ..commands import call, with_environment
from .common import DIST, Release, stage


def write(release: Release, target: Target, package: Package) -> None:
    staged = release.work / "stage"
    # The Windows program is linked stripped: strip would stamp a time into
    # its header again.
    files = stage(release, target.preset, f"/{package.stem}", staged)
    names = sorted(f"{package.stem}/{path}" for path in files.files)
    # -X keeps no owner and no time beyond the entry's own, -D no
    # directories; a zip stores local times, here UTC's.
    call(["zip", "-X", "-D", "-9", "-q", str(DIST / package.file_name), "-@"],
         cwd=staged, env=with_environment(TZ="UTC0"), input="".join(name + "\n" for name in names))
