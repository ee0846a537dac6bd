# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The .rpm of a static program."""

from __future__ import annotations

from pathlib import Path

from ..commands import fail
from ..project import NAME, Package
from ..targets import Target
from .cases import run_cases
from .common import DIST, chroot, emulator, packaged_program, stdout_of
from .hardening import check_static


def check_rpm(target: Target, package: Package, work: Path) -> None:
    """The .rpm needs nothing, installs into an empty root, runs from there
    (in it, where it is native), and leaves no file when erased."""
    rpm = DIST / package.file_name
    query: list[str | Path] = ["rpm", "-qp", "--dbpath", work / "rpmdb"]
    requires = [line for line in stdout_of([*query, "--requires", rpm]).splitlines()
                if not line.startswith("rpmlib(")]
    if requires:
        fail(f"{rpm} requires: {' '.join(requires)}")
    licences = sorted(stdout_of([*query, "--licensefiles", rpm]).splitlines())
    doc = "/usr/share/doc/makeincrementor"
    if licences != [f"{doc}/THIRD-PARTY-NOTICES", f"{doc}/copyright"]:
        fail(f"{rpm} has the licence files: {' '.join(licences)}")
    root = work / f"rpm-root-{package.arch}"
    root.mkdir()
    # Debian 12's rpm installs nothing on Debian unless told to; Debian 13's
    # has no such option.
    force = ["--force-debian"] if "--force-debian" in stdout_of(["rpm", "--help"]) else []
    install: list[str | Path] = ["rpm", "--root", root, "--dbpath", "/var/lib/rpm", *force]
    # rpm installs a package of another architecture only when told to.
    stdout_of([*install, "-i", *(["--ignorearch"] if emulator(target.preset) else []), rpm])
    if not (root / "usr/share/man/man1/makeIncrementor.1.gz").is_file():
        fail(f"{rpm} installs no manual page")
    program = packaged_program(package, root / "usr/bin/makeIncrementor")
    check_static(target, program, root / doc.lstrip("/") / "THIRD-PARTY-NOTICES")
    if emulator(target.preset):
        run_cases(target.preset, program.path)
    else:
        run_cases(target.preset, "/usr/bin/makeIncrementor", chroot(), root)
    stdout_of([*install, "-e", NAME])
    leftover = [str(path.relative_to(root)) for path in sorted(root.rglob("*"))
                if (path.is_symlink() or not path.is_dir()) and not path.is_relative_to(root / "var/lib/rpm")]
    if (root / doc.lstrip("/")).exists():
        leftover.append(doc.lstrip("/"))
    if leftover:
        fail(f"{rpm}, erased, leaves: {' '.join(leftover)}")
    print(f"{rpm}: installed into an empty root, run there, and erased, leaving no file")
