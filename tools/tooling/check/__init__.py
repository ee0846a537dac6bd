# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Checks the release that tools/release wrote to build/dist/: the
checksums and the files' modes, that it holds the packages of its
targets, the buildinfo, lintian on every .deb and rpmlint on
every .rpm, the hardening of every packaged program, that each static one is
static and carries the notices of what it links, tests/run_program.sh's cases
run on each packaged program (under the emulator that its build runs its
programs with), this machine's .deb installed and removed, each .rpm installed
into an empty root, run there and erased, each Arch Linux package installed
with pacman into an empty root, run there, verified and removed
(check/pacman.py), a static program of this
machine run in an empty root, each Windows installer's files and tables
read and, under Wine, it installed over an older version, run from the PATH
and uninstalled (check/msi.py), and the OCI image of the static programs,
each platform's image checked and this machine's run with runc.

The headers of the programs are read with binaries.py; the code, where
only a disassembler shows the hardening, with the objdump of the build that
made the program. Runs as root.
"""

from __future__ import annotations

import argparse
import os
import tempfile
from pathlib import Path

from .. import project, targets
from ..commands import fail
from .common import DIST, report
from .deb import check_deb, check_native_deb
from .files import check_release_files
from .msi import check_msi
from .oci import check_image, image_packages, run_image
from .pacman import check_pacman
from .rpm import check_rpm
from .static import check_static_tarball
from .zip import check_zip

CHECKS = {"deb": check_deb, "tar.gz": check_static_tarball, "rpm": check_rpm, "pkg.tar.zst": check_pacman,
          "zip": check_zip, "msi": check_msi, "oci": check_image}


def main(words: list[str]) -> int:
    """Checks the release, as the module's words say."""
    argparse.ArgumentParser(prog="tools/check-release",
                            description=__doc__.split("\n\n", maxsplit=1)[0]).parse_args(words)
    os.chdir(project.ROOT)
    # The binutils and the cases in the C locale, as the build ran them.
    os.environ["LC_ALL"] = "C"
    if os.geteuid() != 0:
        fail("run this as root: it installs the .deb and runs programs in empty roots")
    check_release_files()
    with tempfile.TemporaryDirectory() as name:
        work = Path(name)
        print("lintian on every .deb")
        report(["lintian", "--fail-on", "error,warning", "--pedantic", *sorted(DIST.glob("*.deb"))],
               "lintian finds errors or warnings in the .debs")
        rpms = sorted(DIST.glob("*.rpm"))
        if rpms:
            print("rpmlint on every .rpm")
            # -s: a warning fails too. rpm keeps a database in the home
            # folder, and rpmlint reads its settings from there: give it an
            # empty one.
            (work / "home").mkdir()
            report(["rpmlint", "-s", "-c", "packaging/rpmlint.toml",
                    "-r", "packaging/makeincrementor.rpmlintrc", *rpms],
                   "rpmlint finds errors or warnings in the .rpms",
                   env=dict(os.environ, HOME=str(work / "home")))

        debs = {}
        for target in targets.targets():
            for package in target.packages:
                if package.kind not in CHECKS:
                    fail(f"{target.preset}: no check for a {package.kind} package")
                CHECKS[package.kind](target, package, work)
                if package.kind == "deb":
                    debs[package.arch] = target
        native = project.build_architecture()
        if native not in debs:
            fail(f"no target makes a .deb for this machine ({native})")
        check_native_deb(debs[native], native, work)
        if image_packages():
            run_image()
    print("check-release: all good")
    return 0
