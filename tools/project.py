#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The project's vocabulary for its tooling, each fact read from the file
that owns it: the release targets (packaging/targets), the version and the
maintainer (packaging/changelog), the name of every package file, the rpm
release (packaging/makeincrementor.spec), the Debian release of this machine
and its mirror, and the program's expected output (tests/expected-output).

The release, its checks and tools/install-deps use it, as a module or by the
commands below. Reading the table of targets needs nothing but Python, so
that install-deps can ask before it has installed anything else.

usage: tools/project.py COMMAND [ARGUMENT...]
  presets                      the release targets' presets, in order
  needs PURPOSE|PRESET         the Debian packages that the release targets
                               of a purpose (linux, windows), or one preset,
                               need beyond the purpose's own
  deb-architectures            the architectures of the .debs
  version                      the project's version
  package-file KIND ARCH       a package's file name (deb, tar.gz, rpm, zip,
                               source, buildinfo, sbom; ARCH is - for the
                               last three)
  release-debian               the Debian release that makes the release: its
                               number and its code name
  codename                     this machine's Debian release, by code name
  mirror                       the mirror that apt takes it from
  expected-output [--crlf]     what the program prints
"""

from __future__ import annotations

import dataclasses
import email.utils
import functools
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TARGETS = ROOT / "packaging" / "targets"
CHANGELOG = ROOT / "packaging" / "changelog"
SPEC = ROOT / "packaging" / "makeincrementor.spec"
EXPECTED_OUTPUT = ROOT / "tests" / "expected-output"
NAME = "makeincrementor"
# The program, as CMakeLists.txt names its executable.
PROGRAM = "makeIncrementor"

# The Debian release that makes the release, by its number and code name:
# its compilers and C libraries are in every binary package, so the same
# bytes come from this release alone.
RELEASE_DEBIAN = ("13", "trixie")

# The purposes of tools/install-deps that a preset belongs to, by the word
# its name starts with.
TARGET_PURPOSES = ("linux", "windows")


class Failure(Exception):
    """What stops a tool, said in words for the person who ran it."""


def fail(message: str) -> None:
    raise Failure(message)


def describe(command: list[str]) -> str:
    """A command as a shell reads it, shortened where it is long, for a
    message."""
    words = shlex.join(command)
    return words if len(words) <= 120 else f"{shlex.join(command[:3])} ..."


def pipe(first: list[str], second: list[str], destination: Path, **options) -> None:
    """Writes what the first command prints, passed through the second, to a
    file, as the shell's `first | second >destination` does."""
    with destination.open("wb") as file:
        producer = subprocess.Popen(first, stdout=subprocess.PIPE, **options)
        consumer = subprocess.Popen(second, stdin=producer.stdout, stdout=file)
        producer.stdout.close()
        statuses = consumer.wait(), producer.wait()
    for command, status in zip((second, first), statuses):
        if status != 0:
            fail(f"{describe(command)} failed (exit status {status})")


def shown(text: str) -> str:
    """Text from outside, such as a download, as it may reach a terminal:
    each character that is not printable ASCII, an escape among them, written
    as Python writes it in a string (\\x1b)."""
    return "".join(char if " " <= char <= "~" else ascii(char)[1:-1] for char in text)


def run_main(tool: str, main) -> None:
    """Runs a tool's main, and turns a Failure into its message and status 1."""
    try:
        status = main()
    except Failure as failure:
        print(f"{tool}: {failure}", file=sys.stderr)
        sys.exit(1)
    sys.exit(status or 0)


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
        if self.kind == "zip":
            return f"{NAME}-{version}-{self.arch}"
        if self.kind in ("source", "buildinfo", "sbom"):
            return f"{NAME}-{version}"
        fail(f"no name for a {self.kind} package")
        return ""

    @property
    def file_name(self) -> str:
        extension = {"source": "tar.gz", "sbom": "cdx.json"}.get(self.kind, self.kind)
        return f"{self.stem}.{extension}"


# The checksums of the release's files, those of release_packages.
SUMS = "SHA256SUMS"
SOURCE = Package("source", "-")
BUILDINFO = Package("buildinfo", "-")
# The release's software bill of materials, in CycloneDX's JSON.
SBOM = Package("sbom", "-")


@dataclasses.dataclass(frozen=True)
class Target:
    """A line of packaging/targets."""

    preset: str
    packages: tuple[Package, ...]
    needs: tuple[str, ...]

    @property
    def purpose(self) -> str | None:
        word = self.preset.split("-", 1)[0]
        return word if word in TARGET_PURPOSES else None


@functools.cache
def targets() -> tuple[Target, ...]:
    found = []
    for number, line in enumerate(TARGETS.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        words = line.split()
        if len(words) != 3:
            fail(f"{TARGETS}:{number}: not a preset, its packages and its needs")
        preset, makes, needs = words
        packages = []
        for package in makes.split(","):
            kind, colon, arch = package.partition(":")
            if not colon or not arch:
                fail(f"{TARGETS}:{number}: {package} is not KIND:ARCH")
            packages.append(Package(kind, arch))
        found.append(Target(preset, tuple(packages), () if needs == "-" else tuple(needs.split(","))))
    return tuple(found)


def target(preset: str) -> Target:
    for candidate in targets():
        if candidate.preset == preset:
            return candidate
    fail(f"{preset} is not a release target of {TARGETS.relative_to(ROOT)}")
    raise AssertionError


def release_packages() -> list[Package]:
    """Every file of the release that SHA256SUMS lists: the targets'
    packages and the source."""
    return [package for entry in targets() for package in entry.packages] + [SOURCE]


def deb_architectures() -> list[str]:
    return [package.arch for package in release_packages() if package.kind == "deb"]


@functools.cache
def _changelog():
    try:
        import debian.changelog  # pylint: disable=import-outside-toplevel
    except ImportError:
        fail("python3-debian is not installed (`sudo tools/install-deps release` installs it)")
    with CHANGELOG.open(encoding="utf-8") as file:
        return debian.changelog.Changelog(file)


def changelog():
    """packaging/changelog, as python3-debian reads it."""
    return _changelog()


@functools.cache
def project_version() -> str:
    """The version of the latest changelog entry, which CMake's project
    version is read from too."""
    return str(changelog().version)


def maintainer() -> str:
    return changelog().author


def timestamp(entry) -> int:
    """When a changelog entry was made, in seconds since the epoch, as
    dpkg-parsechangelog's Timestamp gives it."""
    try:
        return int(email.utils.parsedate_to_datetime(entry.date).timestamp())
    except (TypeError, ValueError):
        fail(f"{CHANGELOG}: the entry for {entry.version} has no date that reads: {entry.date}")
        raise AssertionError from None


@functools.cache
def rpm_release() -> str:
    found = re.search(r"^Release:\s*(\S+)\s*$", SPEC.read_text(encoding="utf-8"), re.MULTILINE)
    if not found:
        fail(f"{SPEC} has no Release:")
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
    result = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(REPO_URI)", f"Codename: {codename()}",
         "Identifier: Packages", "Component: main"],
        capture_output=True, text=True, check=False)
    uris = result.stdout.split()
    if result.returncode != 0 or not uris:
        fail(f"apt takes no main component of {codename()} from a mirror "
             "(or needs an `apt-get update`)")
    return uris[0]


def expected_output(crlf: bool = False) -> bytes:
    """What the program writes on standard output, with Windows' line ends
    where its C runtime writes them."""
    text = EXPECTED_OUTPUT.read_bytes()
    return text.replace(b"\n", b"\r\n") if crlf else text


def _needs(which: str) -> list[str]:
    if which in TARGET_PURPOSES:
        chosen = [entry for entry in targets() if entry.purpose == which]
    else:
        chosen = [target(which)]
    return [need for entry in chosen for need in entry.needs]


def main(arguments: list[str]) -> int:
    commands = {
        "presets": (0, lambda: [entry.preset for entry in targets()]),
        "needs": (1, _needs),
        "deb-architectures": (0, deb_architectures),
        "version": (0, lambda: [project_version()]),
        "package-file": (2, lambda kind, arch: [Package(kind, arch).file_name]),
        "release-debian": (0, lambda: [" ".join(RELEASE_DEBIAN)]),
        "codename": (0, lambda: [codename()]),
        "mirror": (0, lambda: [mirror()]),
    }
    if arguments[:1] == ["expected-output"] and arguments[1:] in ([], ["--crlf"]):
        sys.stdout.buffer.write(expected_output(arguments[1:] == ["--crlf"]))
        return 0
    if not arguments or arguments[0] not in commands or len(arguments) - 1 != commands[arguments[0]][0]:
        print(__doc__[__doc__.index("usage:"):].rstrip(), file=sys.stderr)
        return 2
    for line in commands[arguments[0]][1](*arguments[1:]):
        print(line)
    return 0


if __name__ == "__main__":
    run_main("project.py", lambda: main(sys.argv[1:]))
