# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The .deb of a Linux target, made as dpkg-buildpackage would make it from
the staged install, with the Depends that dpkg-shlibdeps finds."""

from __future__ import annotations

import hashlib
import sys
from pathlib import Path
import shutil

from debian import deb822

from .. import binaries, project
from ..project import Package
from ..targets import Target
from ..commands import Failure, call, fail, with_environment
from .common import DIST, Release, files_under, set_dates, set_modes, stage

# The Debian packages that hold the libraries a glibc program of this project
# may link: the C library, and GCC's support library, which 32-bit Arm
# programs ask for.
DEB_LIBRARIES = ("libc6", "libgcc-s1")


def deb_fields(deb: Path) -> deb822.Deb822:
    """A .deb's control fields."""
    return deb822.Deb822(call(["dpkg-deb", "--field", str(deb)], stdout="captured").output)


def download_libraries(folder: Path, arch: str, log: Path, *apt_options: str) -> bool:
    """Downloads the libraries of an architecture into a folder. apt-get as
    root would hand the download to its own user, which cannot write there."""
    return call(["apt-get", "-q", "-o", "APT::Sandbox::User=root", *apt_options, "download",
                 *(f"{library}:{arch}" for library in DEB_LIBRARIES)],
                cwd=folder, stdout="discarded", stderr="logged", log=log, check=False).status == 0


def download_from_oldest_debian(folder: Path, arch: str, log: Path) -> bool:
    """Downloads the libraries of an architecture from the oldest Debian
    release that the .debs are for, with apt's lists kept in a folder of
    their own."""
    number, suite = project.OLDEST_DEBIAN
    old = folder.parent / f"debian-{number}"
    for deb in folder.glob("*.deb"):
        deb.unlink()
    try:
        mirror = project.mirror()
    except Failure as failure:
        with log.open("a", encoding="utf-8") as errors:
            print(failure, file=errors)
        return False
    (old / "lists" / "partial").mkdir(parents=True)
    (old / "cache" / "archives" / "partial").mkdir(parents=True)
    (old / "sources.list").write_text(
        f"deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] {mirror} {suite} main\n",
        encoding="utf-8")
    settings = {"Dir::Etc::SourceList": old / "sources.list", "Dir::Etc::SourceParts": "/nonexistent",
                "Dir::State::Lists": old / "lists", "Dir::Cache": old / "cache",
                "APT::Architectures::": arch, "Acquire::Languages": "none", "Debug::NoLocking": 1}
    apt_options = [word for name, value in settings.items() for word in ("-o", f"{name}={value}")]
    updated = call(["apt-get", "-q", *apt_options, "-o", "APT::Sandbox::User=root", "update"],
                   stdout="logged", stderr="joined", log=log, check=False).status == 0
    return updated and download_libraries(folder, arch, log, *apt_options)


def unpack_libraries(release: Release, arch: str) -> Path:
    """Unpacks the libraries' packages for an architecture, once, from
    Debian's archive rather than from this machine, and returns the folder
    that holds them: dpkg-shlibdeps must read the architecture's own
    libraries and symbols files, and this machine may have none installed
    (libc6:ARCH can only be installed in the version of this machine's libc6,
    which the archive may not have for every architecture) or another
    architecture's in the same place (armhf's are where armel's would be).
    Only the dependencies' lower bounds come from them, which stay put from
    one update of a package to the next."""
    folder = release.work / "libraries" / arch
    if folder.is_dir():
        return folder
    debs = folder / "debs"
    debs.mkdir(parents=True)
    log = folder / "apt.log"
    # When this machine's archive lacks them (Debian 13 has no mips
    # architectures, and a security archive or a mirror may not carry every
    # architecture's build), the oldest Debian release's archive has them all.
    if not (download_libraries(debs, arch, log) or download_from_oldest_debian(debs, arch, log)):
        sys.stderr.write(log.read_text(encoding="utf-8", errors="replace"))
        fail(f"apt cannot download {' '.join(DEB_LIBRARIES)} for {arch}, from this machine's archive or "
             f"Debian {project.OLDEST_DEBIAN[0]}'s: `sudo tools/install-deps release` adds the architecture, and "
             "`sudo apt-get update` renews apt's lists")
    for deb in sorted(debs.glob("*.deb")):
        call(["dpkg-deb", "-R", str(deb), str(folder / deb_fields(deb)["Package"])])
    return folder


def md5sums(root: Path) -> str:
    """The md5sums of a .deb's files (not its links), by name in C's order."""
    names = sorted(path.relative_to(root).as_posix() for path in files_under(root / "usr")
                   if path.is_file() and not path.is_symlink())
    return "".join(f"{hashlib.md5((root / name).read_bytes(), usedforsecurity=False).hexdigest()}  {name}\n"
                   for name in names)


def write(release: Release, target: Target, package: Package) -> None:
    """Writes the .deb of a Linux target."""
    # dpkg-shlibdeps and dpkg-gencontrol work in a source package's tree,
    # with the package's files in debian/PACKAGE.
    source = release.work / "deb"
    root = source / "debian" / project.NAME
    if source.exists():
        shutil.rmtree(source)
    files = stage(release, target.preset, "/usr", root, "--strip")
    program = f"debian/{project.NAME}/usr/{files.program}"
    for name in ("control", "changelog"):
        shutil.copyfile(project.ROOT / "packaging" / name, source / "debian" / name)
    libraries = unpack_libraries(release, package.arch)
    multiarch = call(["dpkg-architecture", f"-a{package.arch}", "-qDEB_HOST_MULTIARCH"],
                     stdout="captured").output.strip()
    # dpkg-shlibdeps looks in the packages given with -S first, and then on
    # this machine: what the program needs must be in them.
    for soname in binaries.Elf(source / program).needed:
        if not any(found.parent.name == multiarch and found.parent.parent.name == "lib"
                   for found in libraries.rglob(soname)):
            fail(f"the program needs {soname}, which none of {' '.join(DEB_LIBRARIES)} holds")
    control = root / "DEBIAN"
    control.mkdir()
    architecture = with_environment(DEB_HOST_ARCH=package.arch)
    call(["dpkg-shlibdeps", *(f"-S{libraries / library}" for library in DEB_LIBRARIES), f"-e{program}"],
         cwd=source, env=architecture)
    call(["dpkg-gencontrol", f"-P{root.relative_to(source)}"], cwd=source, env=architecture)
    with (control / "control").open(encoding="utf-8") as file:
        depends = deb822.Packages(file).relations["depends"] or []
    if not any(alternative["name"] == "libc6" for group in depends for alternative in group):
        fail("dpkg-shlibdeps found no dependency on libc6")
    (control / "md5sums").write_text(md5sums(root), encoding="utf-8")
    set_modes(control)
    set_dates([root, control, *sorted(control.iterdir())], release.epoch)
    call(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), str(DIST / package.file_name)],
         stdout="discarded")
