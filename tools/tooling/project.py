# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The project's vocabulary, each fact read from the file that owns it: the
version and the maintainer (packaging/changelog), the name of every package
file, the rpm release (the RPM recipe in packaging/), the Debian release and
architecture of this machine and its mirror, and the program's expected
output (tests/expected-output). The targets are in targets.py."""

from __future__ import annotations

import dataclasses
import email.utils
import functools
import re
import uuid
from pathlib import Path
from typing import Any

from .commands import call, fail

ROOT = Path(__file__).resolve().parent.parent.parent
CHANGELOG = ROOT / "packaging" / "changelog"
RPM_RECIPE = ROOT / "packaging" / "makeincrementor.spec"
EXPECTED_OUTPUT = ROOT / "tests" / "expected-output"
NAME = "makeincrementor"
# The build trees, each in a folder of its preset's name, as
# CMakePresets.json's binaryDir has them, and the release's files in a
# folder beside them.
BUILD = ROOT / "build"
DIST = BUILD / "dist"
# The program, as CMakeLists.txt names its executable.
PROGRAM = "makeIncrementor"
# Who makes it, as the Windows installer names its manufacturer.
AUTHORS = "The makeIncrementor authors"
# The same in every version of every platform's Windows installer: Windows
# Installer knows the versions of one program by it, and one installer
# removes another's older version, whichever Windows it was for, so that the
# PATH finds one makeIncrementor.
UPGRADE_CODE = uuid.UUID("3bea714a-44e5-4415-bcca-a9eb0480dff5")

# The Debian releases that the project is for, by number and code name,
# oldest first: the .debs are for the oldest and later (the Debian package
# tools/release writes asks for no newer libraries than it has, and its
# archive has every architecture's), and the program builds and passes its
# tests on each.
DEBIAN_RELEASES = (("12", "bookworm"), ("13", "trixie"))
OLDEST_DEBIAN = DEBIAN_RELEASES[0]
# The one that makes the release: its compilers and C libraries are in every
# binary package, so the same bytes come from this release alone.
RELEASE_DEBIAN = DEBIAN_RELEASES[1]
# The release of the Arch Linux package of a version, pacman's pkgrel: a new
# package of the same version counts it up.
PACMAN_RELEASE = "1"

@dataclasses.dataclass(frozen=True)
class Package:
    """A package that a target makes: its kind and its architecture, as the
    package's own name gives it, and its version, if not this tree's (a check
    of a downloaded release names that release's files)."""

    kind: str
    arch: str
    version: str = ""

    @property
    def stem(self) -> str:
        """The file's name without its extension, which is also the name of
        the folder that a tarball or a zip holds."""
        version = self.version or project_version()
        if self.kind == "deb":
            return f"{NAME}_{version}_{self.arch}"
        if self.kind == "tar.gz":
            return f"{NAME}-{version}-linux-{self.arch}"
        if self.kind == "rpm":
            return f"{NAME}-{version}-{rpm_release()}.{self.arch}"
        if self.kind == "pkg.tar.zst":
            return f"{NAME}-{version}-{PACMAN_RELEASE}-{self.arch}"
        if self.kind in ("zip", "msi"):
            return f"{NAME}-{version}-{self.arch}"
        if self.kind in ("source", "buildinfo", "sbom", "oci"):
            return f"{NAME}-{version}"
        fail(f"no name for a {self.kind} package")

    @property
    def file_name(self) -> str:
        """The package's file name."""
        # Every oci package is one platform's image in the one archive.
        extension = {"source": "tar.gz", "sbom": "cdx.json", "oci": "oci.tar"}.get(self.kind, self.kind)
        return f"{self.stem}.{extension}"


SOURCE = Package("source", "-")
BUILDINFO = Package("buildinfo", "-")
# The release's software bill of materials, in CycloneDX's JSON.
SBOM = Package("sbom", "-")


@functools.cache
def changelog() -> Any:
    """packaging/changelog, as python3-debian reads it (imported here, so
    that what needs no changelog runs without python3-debian)."""
    try:
        import debian.changelog  # pylint: disable=import-outside-toplevel
    except ImportError:
        fail("python3-debian is not installed (`sudo tools/install-deps release` installs it)")
    with CHANGELOG.open(encoding="utf-8") as file:
        return debian.changelog.Changelog(file)


@functools.cache
def project_version() -> str:
    """The version of the latest changelog entry, which CMake's project
    version is read from too."""
    return str(changelog().version)


def maintainer() -> str:
    return str(changelog().author)


def timestamp(entry: Any) -> int:
    """When a changelog entry was made, in seconds since the epoch, as
    dpkg-parsechangelog's Timestamp gives it."""
    try:
        return int(email.utils.parsedate_to_datetime(entry.date).timestamp())
    except (TypeError, ValueError):
        fail(f"{CHANGELOG}: the entry for {entry.version} has no date that reads: {entry.date}")


def licence() -> str:
    """The licences of the project's files, as REUSE keeps them in LICENSES/."""
    names = sorted(path.stem for path in (ROOT / "LICENSES").glob("*.txt"))
    if not names:
        fail("LICENSES/ holds no licence")
    return " AND ".join(names)


@functools.cache
def rpm_release() -> str:
    found = re.search(r"^Release:\s*(\S+)\s*$", RPM_RECIPE.read_text(encoding="utf-8"), re.MULTILINE)
    if not found:
        fail(f"{RPM_RECIPE} has no Release:")
    return found.group(1)


@functools.cache
def os_release() -> dict[str, str]:
    values = {}
    for line in Path("/etc/os-release").read_text(encoding="utf-8").splitlines():
        key, equals, value = line.partition("=")
        if equals:
            values[key] = value.strip().strip('"')
    return values


def codename() -> str:
    """This machine's Debian release, by its code name."""
    name = os_release().get("VERSION_CODENAME", "")
    if not name:
        fail("/etc/os-release names no release code name: this must be Debian")
    return name


def debian_release() -> str:
    """This machine's Debian release as a .buildinfo names it: its point
    release and its code name, e.g. "13.8 (trixie)"."""
    version = Path("/etc/debian_version").read_text(encoding="utf-8").rstrip("\n")
    return f"{version} ({codename()})"


@functools.cache
def mirror() -> str:
    """The mirror that apt takes this machine's release from."""
    # apt's own format words, which stay the same in every language.
    result = call(["apt-get", "indextargets", "--format", "$(REPO_URI)", f"Codename: {codename()}",
                   "Identifier: Packages", "Component: main"], stdout="captured", stderr="captured", check=False)
    uris = result.output.split()
    if result.status != 0 or not uris:
        fail(f"apt takes no main component of {codename()} from a mirror "
             "(or needs an `apt-get update`)")
    return uris[0]


def build_tree(preset: str) -> Path:
    """A preset's build tree."""
    return BUILD / preset


def expected_output(crlf: bool = False) -> bytes:
    """What the program writes on standard output, with Windows' line ends
    where its C runtime writes them."""
    text = EXPECTED_OUTPUT.read_bytes()
    return text.replace(b"\n", b"\r\n") if crlf else text


@functools.cache
def build_architecture() -> str:
    """This machine's Debian architecture."""
    return call(["dpkg", "--print-architecture"], stdout="captured").output.strip()
