# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""musl for a static target whose architecture Debian builds no musl-dev
for (its preset's MAKEINCREMENTOR_MUSL_ROOT), built here from Debian's own
source package of musl, with Debian's own packaging: `apt-get source`
fetches it, and apt checks it against the archive's signed lists as it
checks every package, before anything of it is read; `dpkg-buildpackage -a
ARCH -B` cross-builds it, with no network; and the musl-dev that it makes is
unpacked into the target's MUSL_ROOT, where cmake/linux-musl.cmake links it.

The build is kept in the build tree: another build of the same source with
the same tools takes it as it is. Built again, it gives the same bytes, as
Debian's packages do: dpkg-buildpackage dates it from musl's changelog and
maps the build's folder out of what it compiles.

In MUSL_ROOT:
  usr/         the musl-dev made here, unpacked
  BUILT_FROM   what the notices and the SBOM name it by: the package, its
               architecture, the source's version and the source package,
               separated by tabs, as cmake/third-party-notices.cmake lists
               the packages of Debian's archive
  built        the versions of the source and the tools that built it,
               which a later build compares with its own to keep it
  build.log    all that the last build printed
  (and apt/, the lists of Debian's sources, and source/, what the build ran in)

The version built is the one that the archive's lists name, or the one
that MAKEINCREMENTOR_MUSL_VERSION names: tools/verify-release builds again
the version that the release's buildinfo says it built
(Built-Source-Depends), and stops, naming it, where the archive no longer
has it.

usage: tools/build-musl PRESET...
"""

from __future__ import annotations

import argparse
import os
import shutil
import time
from pathlib import Path

from . import project, targets
from .commands import call, describe, fail, say, shown

SOURCE_PACKAGE = "musl"
# The variable that names the version of the source to build, in place of the
# archive's candidate.
VERSION_VARIABLE = "MAKEINCREMENTOR_MUSL_VERSION"
# The binary package of the source that a static program links: its
# headers, start files and libc.a.
DEV_PACKAGE = "musl-dev"
BUILT_FROM = "BUILT_FROM"
# The build's tools, whose versions, with the source's, say whether a kept
# build is still the one they would make.
TOOLS = ("debhelper", "dpkg-dev", "binutils-{triple}", "gcc-{triple}")


def built_from(target: targets.Target) -> list[str] | None:
    """The package, architecture, version and source of the musl built for
    a target, as BUILT_FROM says them, or None where none is built yet."""
    root = target.musl_root
    if root is None:
        return None
    try:
        fields = (root / BUILT_FROM).read_text(encoding="utf-8").rstrip("\n").split("\t")
    except OSError:
        return None
    return fields if len(fields) == 4 else None


class Builder:
    """One target's build of musl, in its MUSL_ROOT."""

    def __init__(self, target: targets.Target) -> None:
        if target.musl_root is None:
            fail(f"{target.preset} links Debian's musl-dev, and builds none")
        self.target = target
        self.root = target.musl_root
        self.arch = target.architecture.name if target.architecture else ""
        self.log = self.root / "build.log"

    def apt(self) -> list[str]:
        """apt's options that read the archive's source lists into a folder
        of the build's own, from this machine's mirror and release, and trust
        what this machine's apt trusts: no list of this machine changes, and
        a normal user may run it."""
        apt = self.root / "apt"
        return ["-o", f"Dir::Etc::SourceList={apt / 'sources.list'}", "-o", f"Dir::Etc::SourceParts={apt / 'parts'}",
                "-o", f"Dir::State::Lists={apt / 'lists'}", "-o", f"Dir::Cache={apt / 'cache'}",
                "-o", "Debug::NoLocking=true", "-q"]

    def run(self, command: list[str], cwd: Path | None = None, env: dict[str, str] | None = None,
            no_network: bool = False) -> None:
        with self.log.open("ab") as file:
            file.write(f"build-musl: {describe(command)}\n".encode())
        called = call(command, cwd=cwd, env=env, stdout="logged", stderr="joined", log=self.log, check=False,
                      no_network=no_network)
        if called.status != 0:
            lines = self.log.read_text(encoding="utf-8", errors="replace").splitlines()[-40:]
            fail("\n".join([*lines, f"{describe(called.command)} failed (exit status {called.status}); all that "
                                    f"the build printed is in {self.log.relative_to(project.ROOT)}"]))

    def fetch_lists(self) -> None:
        apt = self.root / "apt"
        for folder in ("parts", "lists/partial", "cache/archives/partial"):
            (apt / folder).mkdir(parents=True, exist_ok=True)
        (apt / "sources.list").write_text(f"deb-src {project.mirror()} {project.codename()} main\n",
                                          encoding="utf-8")
        self.run(["apt-get", *self.apt(), "update"])

    def source_version(self) -> str:
        """The version of musl's source that the archive's lists name."""
        records = call(["apt-cache", *self.apt(), "showsrc", "--only-source", SOURCE_PACKAGE],
                       stdout="captured").output
        versions = [line.removeprefix("Version: ") for line in records.splitlines() if line.startswith("Version: ")]
        if not versions:
            fail(f"Debian's {project.codename()} has no source package {SOURCE_PACKAGE}")
        pinned = os.environ.get(VERSION_VARIABLE)
        if pinned:
            if pinned not in versions:
                fail(f"Debian's {project.codename()} no longer has {SOURCE_PACKAGE}'s source {shown(pinned)}, "
                     f"which {VERSION_VARIABLE} names (it has {' '.join(versions)}); "
                     "snapshot.debian.org keeps every version")
            return pinned
        # apt shows the candidate first.
        return versions[0]

    def key(self, version: str) -> str:
        """What the build is made of: the source's version and its tools'."""
        tools = [tool.format(triple=self.target.triple) for tool in TOOLS]
        versions = call(["dpkg-query", "-W", "-f=${Package} ${Version}\n", *tools], stdout="captured").output
        return f"{SOURCE_PACKAGE} {version}\n{versions}"

    def build(self, version: str) -> None:
        """Fetches that version of the source, builds it and unpacks its
        musl-dev."""
        source = self.root / "source"
        shutil.rmtree(source, ignore_errors=True)
        source.mkdir()
        # apt checks each file against the signed lists, then has
        # dpkg-source unpack the tree and apply Debian's patches.
        self.run(["apt-get", *self.apt(), "source", f"{SOURCE_PACKAGE}={version}"], cwd=source)
        trees = [path for path in source.iterdir() if path.is_dir()]
        if len(trees) != 1:
            fail(f"apt-get source unpacked {len(trees)} trees of {SOURCE_PACKAGE}, not one")
        # dpkg-buildpackage dates the build from the source's changelog,
        # whatever the release's date, and its flags are Debian's own, not
        # the caller's (DEB_BUILD_OPTIONS=noopt, CFLAGS and the like would
        # change the bytes). The tests of a cross build cannot run.
        environment = {key: value for key, value in os.environ.items()
                       if key != "SOURCE_DATE_EPOCH" and not key.startswith("DEB_")
                       and key not in ("CC", "CFLAGS", "CPPFLAGS", "LDFLAGS", "CXXFLAGS", "MAKEFLAGS")}
        environment["DEB_BUILD_OPTIONS"] = "nocheck"
        self.run(["dpkg-buildpackage", f"-a{self.arch}", "-B", "-uc", "-us", "-d", "-jauto", "-Pcross,nocheck"],
                 cwd=trees[0], env=environment, no_network=True)
        debs = list(source.glob(f"{DEV_PACKAGE}_*_{self.arch}.deb"))
        if len(debs) != 1:
            fail(f"the build of {SOURCE_PACKAGE} made {len(debs)} {DEV_PACKAGE} packages for {self.arch}, not one")
        unpacked = self.root / "unpacked"
        for folder in (unpacked, self.root / "usr"):
            shutil.rmtree(folder, ignore_errors=True)
        self.run(["dpkg-deb", "-x", str(debs[0]), str(unpacked)])
        (unpacked / "usr").rename(self.root / "usr")
        unpacked.rmdir()
        (self.root / BUILT_FROM).write_text(f"{DEV_PACKAGE}\t{self.arch}\t{version}\t{SOURCE_PACKAGE}\n",
                                            encoding="utf-8")

    def make(self) -> str:
        """Builds musl, or takes the build kept where it is of the same
        source and tools; what to say of it."""
        self.root.mkdir(parents=True, exist_ok=True)
        self.log.write_bytes(b"")
        started = time.monotonic()
        self.fetch_lists()
        version = self.source_version()
        key = self.key(version)
        stamp = self.root / "built"
        if stamp.is_file() and stamp.read_text(encoding="utf-8") == key and built_from(self.target):
            return f"musl {version} for {self.arch}, built from Debian's source before, kept"
        stamp.unlink(missing_ok=True)
        self.build(version)
        stamp.write_text(key, encoding="utf-8")
        return (f"musl {version} for {self.arch} built from Debian's source in "
                f"{time.monotonic() - started:.0f} s")


def make(target: targets.Target) -> str:
    return Builder(target).make()


def main(words: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="tools/build-musl", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("presets", nargs="+", metavar="PRESET",
                        choices=[target.preset for target in targets.targets() if target.musl_root],
                        help="a static target whose musl is built here")
    for preset in parser.parse_args(words).presets:
        say(f"{preset}: {make(targets.target(preset))}")
    return 0
