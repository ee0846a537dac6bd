# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Tests of the Arch Linux package, where bsdtar and zstd are installed:

  tools/tooling/release/pacman.py  a package is the same bytes again, under
                            another umask, with its files owned by root and
                            dated from the epoch, the licences where Arch
                            keeps them, and each file in its .MTREE with its
                            digest
  tools/tooling/check/pacman.py  the check of its .PKGINFO fails on a
                            dependency, another architecture or another
                            licence
"""

from __future__ import annotations

import gzip
import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import unittest
import unittest.mock
from pathlib import Path

from .. import targets
from ..commands import Failure
from ..installed import Installed
from ..project import Package
from ..release.common import Release
from .common import COMMIT, scratch_dist, scratch_folder


@unittest.skipUnless(shutil.which("bsdtar") and shutil.which("zstd"), "bsdtar or zstd is not installed")
class ArchPackage(unittest.TestCase):
    """release/pacman.py's package of one target, of a stand-in staged
    install, read back with Python and zstd, and its .PKGINFO as the check
    reads it."""

    EPOCH = 1700000000
    FILES = {"bin/makeIncrementor": (0o755, b"\x7fELF a program"),
             "share/man/man1/makeIncrementor.1.gz": (0o644, gzip.compress(b".TH", mtime=0)),
             "share/doc/makeincrementor/copyright": (0o644, b"the licence"),
             "share/doc/makeincrementor/THIRD-PARTY-NOTICES": (0o644, b"the notices"),
             "share/doc/makeincrementor/changelog.gz": (0o644, gzip.compress(b"changes", mtime=0))}

    def setUp(self) -> None:
        # Imported here: the release's modules need python3-debian, which
        # the other tests do not.
        from ..check import pacman as check  # pylint: disable=import-outside-toplevel
        from ..release import pacman as release  # pylint: disable=import-outside-toplevel
        self.check, self.release = check, release
        self.dist = scratch_dist(self, check, release)

    def write(self, arch: str, umask: int = 0o022) -> Path:
        """Writes the package of one target, as the release would under
        that umask, and says where."""
        release = self.release

        def stage(made: Release, preset: str, prefix: str, folder: Path, *options: str) -> Installed:
            del preset, options
            # In the reverse order of their names, as a file system may
            # list them.
            for name, (mode, data) in sorted(self.FILES.items(), reverse=True):
                path = folder / prefix.lstrip("/") / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
                path.chmod(mode & ~umask)
            release.set_modes(folder)
            release.set_dates(release.files_under(folder), made.epoch)
            return Installed.of(self.FILES)

        package = Package("pkg.tar.zst", arch)
        old = os.umask(umask)
        try:
            with unittest.mock.patch.object(release, "stage", stage), \
                    unittest.mock.patch.object(release, "refuse_loader", lambda program: None):
                release.write(release.Release(scratch_folder(self), self.EPOCH, COMMIT, COMMIT),
                              targets.target("linux-static"), package)
        finally:
            os.umask(old)
        return self.dist / package.file_name

    def test_the_same_bytes_again_owned_by_root_each_file_in_its_mtree(self) -> None:
        made = self.write("x86_64")
        first = made.read_bytes()
        self.assertEqual(first, self.write("x86_64", umask=0o077).read_bytes())
        tar = subprocess.run(["zstd", "-dc", made], capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
            members = archive.getmembers()
            contents = {member.name: archive.extractfile(member).read()  # type: ignore[union-attr]
                        for member in members if member.isfile()}
        self.assertEqual([member.name for member in members[:2]], [".MTREE", ".PKGINFO"])
        self.assertEqual({(member.uid, member.gid, member.mtime) for member in members}, {(0, 0, self.EPOCH)})
        names = {member.name.rstrip("/") for member in members}
        for name in ("copyright", "THIRD-PARTY-NOTICES"):
            self.assertIn(f"usr/share/licenses/makeincrementor/{name}", names)
            self.assertNotIn(f"usr/share/doc/makeincrementor/{name}", names)
        mtree = gzip.decompress(contents[".MTREE"]).decode()
        listed = {line.split()[0].removeprefix("./"): line for line in mtree.splitlines()
                  if line.startswith("./")}
        self.assertEqual(set(listed), names - {".MTREE"})
        for name, data in contents.items():
            if name != ".MTREE":
                self.assertIn(f"sha256digest={hashlib.sha256(data).hexdigest()}", listed[name])

    def test_the_check_of_its_pkginfo_fails_on_each_fault(self) -> None:
        package = Package("pkg.tar.zst", "aarch64")
        self.write("aarch64")
        self.check.check_pkginfo(package)
        written = self.release.pkginfo
        cases = {
            "a dependency": (lambda text: text + "depend = glibc\n", "depend = glibc"),
            "another architecture": (lambda text: text.replace("arch = aarch64", "arch = x86_64"),
                                     "arch = x86_64, not aarch64"),
            "another licence": (lambda text: text.replace("license = MIT", "license = GPL-3.0-only"),
                                "license = GPL-3.0-only, not MIT"),
        }
        for case, (fault, said) in cases.items():
            with self.subTest(case), unittest.mock.patch.object(
                    self.release, "pkginfo", lambda *words, fault=fault: fault(written(*words))):
                self.write("aarch64")
                with self.assertRaises(Failure) as caught:
                    self.check.check_pkginfo(package)
                self.assertIn(said, str(caught.exception))
