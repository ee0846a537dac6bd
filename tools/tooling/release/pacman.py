# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The Arch Linux package of a static program, which pacman installs: a tar
of the staged install at /usr with the package's metadata (.PKGINFO) and
the list of its files, with their types, owners, modes, dates, sizes and
digests, that `pacman -Qkk` verifies an installed package against
(.MTREE), compressed with zstd.

makepkg, which Debian 13 has, writes such a package from a PKGBUILD, but
refuses to run as root, as the release runs in CI's fresh root; and its
.BUILDINFO records the folders that it built in, which the release's work
folder, new every time, and the varied build's tree would change, so that
the same bytes would need one fixed folder outside the tree, which any
other user of the machine could take first. So the release writes what
makepkg's create_package writes, with the same tools: bsdtar's mtree writer
for the .MTREE, read from the archive itself, tar for the archive, with its
files in order of name, owned by root and dated from SOURCE_DATE_EPOCH,
and zstd. It writes no .BUILDINFO, which pacman does not read: the
release's buildinfo says what made the package.

Arch keeps a package's licences in /usr/share/licenses/NAME/, so the
copyright and the notices of what the program links go there; the
changelog stays where the install puts it.
"""

from __future__ import annotations

import shutil

from .. import project
from ..commands import call, pipe
from ..project import Package
from ..targets import Target
from .common import DIST, Release, files_under, refuse_loader, set_dates, set_modes, stage, tar_command
from .rpm import control_description

# What the .MTREE says of each file, as makepkg has bsdtar write it.
MTREE_OPTIONS = "!all,use-set,type,uid,gid,mode,time,size,md5,sha256,link"
# The Debian packages of what writes the package's bytes, beside tar and
# gzip, which the release's buildinfo names anyway, and the libraries of this
# machine's architecture that do the work: bsdtar's mtree writer is
# libarchive's, and zstd's compressor libzstd's. zstd is told its level and
# its one thread, which its environment would set otherwise.
TOOL_PACKAGES = ("libarchive-tools", "zstd")
TOOL_LIBRARIES = ("libarchive13t64", "libzstd1")


def pkginfo(release: Release, package: Package, size: int) -> str:
    """The package's .PKGINFO, as makepkg writes it: its name, version with
    the package's release, description, date, packager, installed size in
    bytes, architecture and licence. A static program depends on nothing."""
    synopsis, _ = control_description()
    fields = {
        "pkgname": project.NAME,
        "pkgbase": project.NAME,
        "xdata": "pkgtype=pkg",
        "pkgver": f"{project.project_version()}-{project.PACMAN_RELEASE}",
        "pkgdesc": synopsis[:1].upper() + synopsis[1:],
        "builddate": str(release.epoch),
        "packager": project.maintainer(),
        "size": str(size),
        "arch": package.arch,
        "license": project.licence(),
    }
    return "".join(f"{key} = {value}\n" for key, value in fields.items())


def write(release: Release, target: Target, package: Package) -> None:
    """Writes the .pkg.tar.zst of a static target."""
    top = release.work / "pacman"
    if top.exists():
        shutil.rmtree(top)
    root = top / "root"
    files = stage(release, target.preset, "/usr", root, "--strip")
    refuse_loader(root / "usr" / files.program)
    licences = root / "usr" / "share" / "licenses" / project.NAME
    licences.mkdir(parents=True)
    for path in [*files.licences, *([files.notices] if files.notices else [])]:
        (root / "usr" / path).rename(licences / path.name)
    # The installed size, as the files' bytes: a folder's size is its file
    # system's to say.
    size = sum(path.lstat().st_size for path in files_under(root / "usr") if not path.is_dir())
    (root / ".PKGINFO").write_text(pkginfo(release, package, size), encoding="utf-8")
    set_modes(root)
    set_dates(files_under(root), release.epoch)
    # The .MTREE lists every file of the package but itself.
    call([*tar_command(release.epoch), "-C", str(root), "-cf", str(top / "body.tar"), ".PKGINFO", "usr"])
    pipe(["bsdtar", "-cf", "-", "--format=mtree", f"--options={MTREE_OPTIONS}", f"@{top / 'body.tar'}"],
         ["gzip", "-9n"], root / ".MTREE")
    set_modes(root)
    set_dates([root / ".MTREE"], release.epoch)
    pipe([*tar_command(release.epoch), "-C", str(root), "-cf", "-", ".MTREE", ".PKGINFO", "usr"],
         ["zstd", "-19", "-T1", "-q", "-c"], DIST / package.file_name)
