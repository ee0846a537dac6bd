# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The release's files: their checksums and modes, and the buildinfo."""

from __future__ import annotations

import re
import stat

import debian.deb822

from .. import project, sums as checksums, targets
from ..commands import fail
from .common import DIST


def check_release_files() -> None:
    """SHA256SUMS, the files' modes and the buildinfo."""
    path = DIST / checksums.NAME
    if not path.is_file():
        fail(f"no {path}: run tools/release first")
    wanted = targets.release_files()
    sums = checksums.read(path, wanted)
    missing = [name for name in wanted if name not in sums]
    if missing:
        fail(f"{path} lacks {' '.join(missing)}: it should list the packages of the targets and the source")
    for name, digest in sums.items():
        if checksums.sha256(DIST / name) != digest:
            fail(f"{path} does not verify: {name} has another SHA-256")
    unreadable = []
    for path in sorted(DIST.rglob("*")):
        mode = path.lstat().st_mode
        if stat.S_ISREG(mode) and stat.S_IMODE(mode) != 0o644:
            unreadable.append(f"{stat.S_IMODE(mode):o} {path.name}")
    if unreadable:
        fail("files of the release not of mode 0644, readable by all:\n" + "\n".join(unreadable))

    print("the buildinfo: every file's checksum, and the packages that built them")
    buildinfo = DIST / project.BUILDINFO.file_name
    with buildinfo.open(encoding="utf-8") as file:
        fields = debian.deb822.BuildInfo(file)
    listed = fields.get("Checksums-Sha256", [])
    if [(entry["name"], entry["sha256"]) for entry in listed] != list(sums.items()):
        fail(f"{buildinfo}: its checksums are not those of {path}")
    for entry in listed:
        if int(entry["size"]) != (DIST / entry["name"]).stat().st_size:
            fail(f"{buildinfo}: the size of {entry['name']} is not {entry['size']}")
    installed = [alternative for relation in fields.relations["installed-build-depends"] or []
                 for alternative in relation if (alternative["version"] or ("",))[0] == "="]
    # The compiler, the binutils, CMake, Ninja and the C libraries.
    for name in (r"g\+\+-[0-9]", "binutils-", "cmake", "ninja-build", "libc6-dev", "musl-dev", "mingw-w64-"):
        if not any(re.match(name, package["name"]) for package in installed):
            fail(f"{buildinfo}: names no {name} package with its version")
