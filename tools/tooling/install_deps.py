# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Installs the Debian packages that each purpose needs, and only those not
installed yet, and makes apt know the architectures they are for. The
purposes are the one list of them (PURPOSES): the README, CI and the
release's check of what it needs read them.

It says first what it will install and add. What it installs for a purpose
are the dependencies of a package of its own, makeincrementor-deps-PURPOSE,
made here with dpkg-deb as Debian's mk-build-deps makes one: --remove
removes that package, and with it what the purpose brought that nothing
else needs, and never a package that was there before install-deps ran.
What it brought and the architectures it added are written down in
/var/lib/makeincrementor-deps; an architecture goes again once no package
of it is left. It never removes a package to install one: where apt would,
it says which and changes nothing.

usage: tools/install-deps [--dry-run] PURPOSE...   (as root, e.g. with sudo)
       tools/install-deps --remove PURPOSE...
       tools/install-deps --exact PURPOSE... [--made-by PURPOSE...] PACKAGE=VERSION...
  program   build the program
  test      build it and run its tests
  checks    clang++ and clang-tidy, the format check, shellcheck, reuse
  bench     the start-up benchmark
  linux     the Linux targets (CMakePresets.json) and their tests
  windows   the Windows targets (CMakePresets.json) and their tests
  PRESET    one of those targets, by its preset (e.g. linux-static-aarch64):
            what its purpose needs for every target, and that one's tools
  release   every target and its package (tools/release)
  release-PRESET  one target and its packages (tools/release --target
            PRESET), e.g. release-linux-static: what a check of a download
            of some of the release's files makes again
  package-checks  the checks CI makes of the release's packages
            (tools/check-release, tools/check-sbom, piuparts, the second
            build), and the lint of the tooling
  fresh     a fresh Debian root, made by any user (tools/in-fresh-debian),
            and the check of a release (tools/verify-release)
  rpm       rpm, to try a release's .rpm in a folder of its own
  oci       podman and runc, to run a release's OCI image, as root or as
            a normal user
  ci        what CI needs on its own machine: checks, bench, windows, fresh,
            and piuparts (it makes the release in a fresh root)
  --dry-run  says what it would install and add, and changes nothing
  --remove   removes what it installed for those purposes
  --exact    installs what those purposes need in those versions of
             its packages and of those installed, each that the archive
             has (it names those it has not), and nothing more: where a
             package named is neither installed nor one that the
             purposes bring, it names it and installs nothing (for a
             root that makes a release again in a buildinfo's versions)
  --made-by  the purposes that the versions were installed for (release,
             for a buildinfo), whose packages may be named too, and are
             left out where the purposes to install do not bring them
"""

from __future__ import annotations

import dataclasses
import os
import re
import shlex
import shutil
import signal
import sys
import tempfile
import time
from collections.abc import Iterable, Sequence
from pathlib import Path
from types import FrameType

from . import project, targets
from .commands import Called, call, describe, fail, say, shown

STATE = Path("/var/lib/makeincrementor-deps")
# The package of each purpose is this and the purpose's name.
META = "makeincrementor-deps-"
# Every purpose is read with python3 (tools/install-deps installs it first
# where it is missing), so every purpose's package holds it.
PYTHON = "python3"
# apt's autoremoval of what nothing needs, recommends and suggests held
# no reason to keep a package.
AUTOREMOVE = ("-o", "APT::AutoRemove::RecommendsImportant=false", "-o", "APT::AutoRemove::SuggestsImportant=false")
# The code name of the Debian release that lacks what a purpose's `later`
# names.
OLDEST = project.OLDEST_DEBIAN[1]


@dataclasses.dataclass(frozen=True)
class Purpose:
    """What a purpose installs: the packages of the purposes it builds on,
    its own, and those that Debian releases after the oldest have alone. A
    purpose of targets.PURPOSES adds what its targets need (targets.needs),
    and `packaging` what writes every target's packages."""

    on: tuple[str, ...] = ()
    packages: tuple[str, ...] = ()
    later: tuple[str, ...] = ()
    packaging: bool = False


# What the release needs beside the targets' builds to write the packages
# of every target (release) or of one, and its buildinfo.
RELEASE_TOOLS = ("dpkg-dev", "git", "python3-debian", "python3-pyelftools", "python3-pefile")

PURPOSES = {
    "program": Purpose(packages=("cmake", "ninja-build", "g++")),
    "test": Purpose(on=("program",), packages=("libgtest-dev", "valgrind")),
    "checks": Purpose(on=("test",), packages=("clang", "clang-tidy", "clang-format", "shellcheck", "reuse")),
    # It builds the static program too, which is checked as it is linked.
    "bench": Purpose(on=("program",),
                     packages=("musl-tools", "valgrind", "hyperfine", "time", "python3", "python3-pyelftools")),
    # The cross builds build GoogleTest from its source, and run their tests
    # under qemu-user. The static programs are checked with
    # python3-pyelftools as they are linked.
    "linux": Purpose(on=("program",), packages=("googletest", "musl-tools", "qemu-user", "python3-pyelftools")),
    "windows": Purpose(on=("program",), packages=("googletest",)),
    # tooling/sbom.py writes the SBOM with CycloneDX's library, which Debian
    # 12 lacks; there tools/release refuses to run, and says why. The
    # Windows installers are built with msitools' wixl and msibuild on a
    # clock that faketime stops (targets.PACKAGING).
    "release": Purpose(on=("test", "linux", "windows"), packages=RELEASE_TOOLS, later=("python3-cyclonedx-lib",),
                       packaging=True),
    # The second build of the release runs in the locale et_EE.UTF-8 and on a
    # later clock; mmdebstrap makes the root that piuparts tests the .deb in;
    # runc runs the OCI image; pacman installs the Arch Linux packages into
    # a scratch root. tools/check-sbom validates the SBOM with CycloneDX's
    # library, which release brings where Debian has it, and jsonschema with
    # its checkers of dates and IRIs; .ci/check-tooling lints the tooling
    # with Debian 13's pylint and mypy (and typeshed's hints of the
    # libraries it uses).
    "package-checks": Purpose(
        on=("release",),
        packages=("lintian", "rpmlint", "man-db", "unzip", "jq", "diffoscope", "faketime", "locales-all",
                  "mmdebstrap", "piuparts", "runc", "pacman-package-manager"),
        later=("python3-jsonschema", "python3-rfc3339-validator", "python3-rfc3987", "pylint", "mypy",
               "python3-typeshed")),
    # tools/project names the Debian release to make the root of, in a
    # user namespace whose ids uidmap maps; gpg tells mmdebstrap the
    # archive's keyring. tools/verify-release reads a buildinfo with
    # python3-debian.
    "fresh": Purpose(packages=("mmdebstrap", "uidmap", "gpg", "python3", "python3-debian", "git")),
    "rpm": Purpose(packages=("rpm",)),
    # podman runs the image with runc, not crun, which it would take by
    # default; a normal user's podman maps the image's user 65534 to one of
    # their subordinate ids with uidmap's newuidmap. The image runs with no
    # network, so podman's network helpers are left out with its other
    # recommendations.
    "oci": Purpose(packages=("podman", "runc", "uidmap")),
    # CI makes the release in a fresh root of the Debian release that makes
    # it (tools/in-fresh-debian), which installs release and package-checks
    # there; here it builds the Windows program as a normal user, and checks
    # the amd64 .deb with piuparts.
    "ci": Purpose(on=("checks", "bench", "windows", "fresh"),
                  packages=("sudo", "piuparts", "man-db", "python3-debian")),
}


class UnknownPurpose(Exception):
    """A word that names no purpose."""


def release_purposes(chosen: Sequence[targets.Target]) -> list[str]:
    """The purposes that install what the release needs to make these
    targets: release for every target, or release-PRESET for each."""
    return ["release"] if targets.every(tuple(chosen)) else [f"release-{target.preset}" for target in chosen]


def needs(name: str, codename: str) -> list[str]:
    """The packages that a purpose needs on a Debian release, each once, and
    "arch:ARCH" for an architecture that apt must know; python3 first."""
    return list(dict.fromkeys([PYTHON, *_words(name, codename)]))


def _words(name: str, codename: str, which: str = "") -> list[str]:
    if name in PURPOSES:
        purpose = PURPOSES[name]
        found = [word for base in purpose.on for word in _words(base, codename)]
        found += purpose.packages
        if name in targets.PURPOSES:
            found += targets.needs(which or name)
        if purpose.packaging:
            found += targets.packaging("release")
        if codename != OLDEST:
            found += purpose.later
        return found
    presets = {target.preset: target for target in targets.targets()}
    if name.startswith("release-") and name.removeprefix("release-") in presets:
        preset = name.removeprefix("release-")
        return [*_words(preset, codename), *RELEASE_TOOLS, *targets.packaging(preset)]
    # One target: its purpose's own packages and the target's.
    own = presets[name].purpose if name in presets else None
    if own is None:
        raise UnknownPurpose(name)
    return _words(own, codename, name)


@dataclasses.dataclass(frozen=True)
class Plan:
    """What the purposes lack here: the packages of each, every one once,
    and the architectures to add to dpkg."""

    missing: dict[str, list[str]]
    packages: list[str]
    architectures: list[str]


def plan(wanted: dict[str, list[str]], installed: set[str], native: str, foreign: Iterable[str],
         bootstrapped: bool) -> Plan:
    """What the purposes' packages (as needs gives them) lack here. python3
    is lacking where install-deps installed it first, this run, so that a
    purpose's package holds it."""
    missing: dict[str, list[str]] = {}
    every: dict[str, None] = {}
    architectures: dict[str, None] = {}
    for purpose, packages in wanted.items():
        lacking: dict[str, None] = {}
        for package in packages:
            if package.startswith("arch:"):
                architectures[package.removeprefix("arch:")] = None
                continue
            if ":" in package:
                architectures[package.partition(":")[2]] = None
            if package not in installed or (package == PYTHON and bootstrapped):
                lacking[package] = every[package] = None
        missing[purpose] = list(lacking)
    known = {native, *foreign}
    return Plan(missing, list(every), [arch for arch in architectures if arch not in known])


# PACKAGE=VERSION, or PACKAGE:ARCH=VERSION of one architecture: apt takes an
# architecture wildcard (:any) for another package or none, and an option
# for itself.
PIN = re.compile(r"[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?=[0-9][0-9A-Za-z.+~:-]*")
WILDCARDS = ("any", "all", "native")


def valid_pin(word: str) -> bool:
    """Whether a word is PACKAGE=VERSION, or PACKAGE:ARCH=VERSION of one
    architecture, on one line."""
    return bool(PIN.fullmatch(word)) and word.partition("=")[0].partition(":")[2] not in WILDCARDS


def split_pins(pins: Sequence[str], native: str, have: set[str], made: set[str]) -> tuple[list[str], list[str]]:
    """Of the versions of --exact: those to name to apt, of packages installed
    here or brought by the purposes (have), and the packages beyond what
    either has or the purposes of --made-by bring (made). The rest are
    left out."""
    mine, beyond = [], []
    for wanted in pins:
        name = wanted.partition("=")[0]
        if name.removesuffix(f":{native}") in have:
            mine.append(wanted)
        elif name.removesuffix(f":{native}") not in made:
            beyond.append(name)
    return mine, beyond


def acted_on(simulation: str, *actions: str) -> list[str]:
    """The packages of apt's simulation that it would act on so (Inst, Remv,
    Purg), each once, in order of name."""
    return sorted({line.split()[1] for line in simulation.splitlines()
                   if line.split(" ", 1)[0] in actions and len(line.split()) > 1})


def record_forms(records: str, native: str) -> set[str]:
    """Of what apt-cache show says of packages, each form that names one of
    them: NAME as apt names it, NAME:ARCH, and each with =VERSION."""
    forms = set()
    for record in re.split(r"\n\s*\n", records):
        fields = dict(line.split(": ", 1) for line in record.splitlines() if ": " in line and line[0] != " ")
        name, arch, version = fields.get("Package"), fields.get("Architecture", ""), fields.get("Version", "")
        if not name:
            continue
        for named in ((name, f"{name}:{arch}") if arch in (native, "all") else (f"{name}:{arch}",)):
            forms |= {named, f"{named}={version}"}
    return forms


def leftovers(brought: Iterable[str], installed: set[str], automatic: set[str], needed: set[str]) -> list[str]:
    """What install-deps brought of this machine's architecture that is
    still installed as a dependency, and that no purpose still installed
    needs: a package installed by hand since is the user's."""
    return sorted(package for package in brought if ":" not in package and package in installed
                  and package in automatic and package not in needed)


# Set by a hang-up, an interrupt or a termination: the command running then
# ends first, as the shell's traps wait for it, and then install-deps ends
# with the shell's status for the signal, putting back what it changed for
# the while on its way.
_signalled: list[int] = []


def _on_signal(number: int, _frame: FrameType | None) -> None:
    _signalled.append(128 + number)


def _settle() -> None:
    if _signalled:
        raise SystemExit(_signalled[0])


def _call(command: Sequence[str | Path], *, capture: bool = False, quiet: bool = False,
          settle: bool = True) -> Called:
    """Runs a command, and then ends install-deps where a signal came
    meanwhile (but for what puts back what it changed)."""
    result = call(command, stdout="captured" if capture else "shown", stderr="discarded" if quiet else "shown",
                  check=False)
    if settle:
        _settle()
    return result


def _run(command: Sequence[str | Path], quiet_output: bool = False) -> None:
    result = _call(command, capture=quiet_output)
    if result.status != 0:
        fail(f"{describe(command)} failed (exit status {result.status})")


def _output(command: Sequence[str | Path], quiet: bool = False) -> str:
    result = _call(command, capture=True, quiet=quiet)
    if result.status != 0:
        fail(f"{describe(command)} failed (exit status {result.status})")
    return result.output


def _lines(command: Sequence[str | Path]) -> list[str]:
    return _output(command).split()


def _record(name: str) -> list[str]:
    """A record of install-deps': what it brought, or the architectures it
    added."""
    path = STATE / name
    return path.read_text(encoding="utf-8").split() if path.exists() else []


def _write_record(name: str, lines: Iterable[str]) -> None:
    """Writes a record of install-deps', or removes it where it is empty."""
    path, text = STATE / name, "".join(f"{line}\n" for line in lines)
    if not text:
        path.unlink(missing_ok=True)
        return
    STATE.mkdir(parents=True, exist_ok=True)
    path.with_name(f"{name}.new").write_text(text, encoding="utf-8")
    path.with_name(f"{name}.new").replace(path)


def _forget_state() -> None:
    if STATE.exists() and not any(STATE.iterdir()):
        STATE.rmdir()


@dataclasses.dataclass(frozen=True)
class Request:
    """What install-deps was asked, as its command line says it."""

    argv0: str
    arguments: Sequence[str]
    mode: str
    purposes: Sequence[str]
    pins: Sequence[str] = ()
    made_by: Sequence[str] = ()
    # Whether tools/install-deps installed python3 first, this run.
    bootstrapped: bool = False


class Machine:
    """This machine's dpkg and apt, as one run of install-deps asks and
    changes them."""

    def __init__(self, request: Request, work: Path) -> None:
        self.request, self.work = request, work
        self.native = project.build_architecture()
        # The hints it prints are commands to copy: with sudo for whoever ran
        # it with sudo, or as a normal user.
        self.sudo = "" if os.geteuid() == 0 and not os.environ.get("SUDO_USER") else "sudo "
        # The package files that apt downloads go once they are installed,
        # rather than stay in its cache (1 GB of them for release), unless
        # apt's own configuration says whether to keep them, as
        # tools/in-fresh-debian's root does; and install-deps never has apt
        # remove a package.
        self.options = ["--no-install-recommends"]
        if not _output(["apt-config", "dump", "APT::Keep-Downloaded-Packages"]).strip():
            self.options += ["-o", "APT::Keep-Downloaded-Packages=false"]
        self.options.append("--no-remove")

    def _dpkg(self) -> list[tuple[str, str]]:
        """What dpkg knows of, by its status, named as apt names it: NAME,
        and NAME:ARCH for another architecture than this machine's."""
        found = []
        for line in _output(["dpkg-query", "-W", "-f=${db:Status-Abbrev} ${Package} ${Architecture}\n"]).splitlines():
            status, name, arch = line.split()
            found.append((status, name if arch in (self.native, "all") else f"{name}:{arch}"))
        return found

    def _present(self) -> list[str]:
        """What dpkg has, in order of name: its files or its configuration."""
        return sorted({name for status, name in self._dpkg() if status[1] != "n"})

    def _installed(self) -> set[str]:
        return {name for status, name in self._dpkg() if status[1] == "i"}

    def _shown(self, packages: Sequence[str]) -> set[str]:
        """The forms that name the packages of which apt-cache shows a
        record (record_forms). One call for them all: apt-cache reads its
        whole cache each time, a second's work with the ten architectures
        of release."""
        if not packages:
            return set()
        return record_forms(_call(["apt-cache", "show", "--no-all-versions", *packages], capture=True,
                                  quiet=True).output, self.native)

    def _need_root(self, what: str) -> None:
        if os.geteuid() == 0:
            return
        request = self.request
        hint = "" if request.mode == "remove" else \
            f"; `{request.argv0} --dry-run {' '.join(request.purposes)}` says what it would install"
        say(f"{what} needs root: run `sudo {request.argv0} {shlex.join(request.arguments)}` (or, as root, the "
             f"same without sudo{hint})", sys.stderr)
        raise SystemExit(1)

    @staticmethod
    def _simulate(packages: Sequence[str | Path]) -> str:
        """What apt says it would do to install these."""
        return _call(["apt-get", "-s", "-q", "--no-install-recommends", "install", *packages], capture=True,
                     quiet=True).output

    @staticmethod
    def _purged(packages: Sequence[str], *options: str) -> list[str]:
        """What apt would remove or purge with these, in order of name."""
        return acted_on(_call(["apt-get", "-s", "purge", *options, *packages], capture=True, quiet=True).output,
                        "Remv", "Purg")

    def _removes_some(self, packages: Sequence[str | Path]) -> bool:
        """Says so, and is true, where apt would remove a package to install
        these."""
        gone = " ".join(acted_on(self._simulate(packages), "Remv"))
        if not gone:
            return False
        say(f"apt would remove {gone}, which is installed here, to install what is asked; install-deps removes "
             "no package, so it has installed nothing. Remove it yourself where you no longer need it "
             f"(`{self.sudo}apt-get remove {gone}`), and run install-deps again", sys.stderr)
        return True

    def _remove_architectures(self, present: list[str]) -> list[str]:
        """Removes the architectures that install-deps added and no package
        uses any more; what dpkg has then."""
        kept = []
        for arch in _record("architectures"):
            # apt never removes by itself what a package that it counts as
            # important needs, and counts libgcc-s1 of every architecture as
            # one: what install-deps brought of the architecture goes as a
            # whole, where apt would remove nothing else with it.
            left = sorted({name for name in _record("brought") if name.endswith(f":{arch}")} & set(present))
            if left and self._purged(left) == left:
                say(f"removing what it brought for {arch}: where apt and dpkg warn that a package is essential, it "
                     f"is so to {arch} programs alone")
                _run(["apt-get", "purge", "-y", "--allow-remove-essential", *left])
                present = self._present()
            if any(name.endswith(f":{arch}") for name in present):
                kept.append(arch)
            elif arch in _lines(["dpkg", "--print-foreign-architectures"]):
                say(f"removing the architecture {arch}, which it added")
                _run(["dpkg", "--remove-architecture", arch])
        _write_record("architectures", kept)
        return present

    def _remove_leftovers(self, present: list[str]) -> list[str]:
        """Removes what install-deps brought of this machine's architecture
        that apt left installed and nothing needs: apt never removes by
        itself a package that it counts as important (adduser, which
        podman's dependencies bring on Debian 13), even where it installed it
        as a dependency. What the purposes still installed need, as their
        removal would take it, stays; the rest goes as a whole, where apt
        would remove nothing else with it. What dpkg has then."""
        kept = [name for name in present if name.startswith(META)]
        needed = set(self._purged(kept, "--autoremove", *AUTOREMOVE)) if kept else set()
        left = leftovers(_record("brought"), set(present), set(_lines(["apt-mark", "showauto"])), needed)
        if not left or self._purged(left) != left:
            return present
        say(f"removing what it brought that apt left installed: {' '.join(left)}")
        _run(["apt-get", "purge", "-y", *left])
        return self._present()

    def remove(self) -> None:
        """Removes each purpose's package, and what it brought that nothing
        needs, putting back the marks it changes for the while."""
        self._need_root("removing Debian packages")
        metas = []
        for purpose in self.request.purposes:
            status = _call(["dpkg-query", "-W", "-f=${Status}", f"{META}{purpose}"], capture=True, quiet=True)
            if "ok installed" in status.output:
                metas.append(f"{META}{purpose}")
            else:
                say(f"nothing that install-deps installed for {purpose} is left")
        if metas:
            # Every package that apt installed as a dependency, but not for
            # install-deps, is held for the removal: apt then removes only
            # what install-deps brought, once nothing needs it, and a
            # package that a package of before recommends as well.
            held = sorted(set(_lines(["apt-mark", "showauto"])) - set(_record("brought")))
            os.environ["DEBIAN_FRONTEND"] = "noninteractive"
            try:
                if held:
                    _run(["apt-mark", "manual", *held], quiet_output=True)
                _run(["apt-get", "purge", "-y", "--autoremove", *AUTOREMOVE, *metas])
            finally:
                if held:
                    _call(["apt-mark", "auto", *held], capture=True, settle=False)
        self._tidy()

    def _tidy(self) -> None:
        """Removes what install-deps brought that nothing needs now, and the
        architectures it added that no package uses, and forgets what is
        gone."""
        present = self._present()
        if _record("brought"):
            present = self._remove_leftovers(present)
        present = self._remove_architectures(present)
        # What it brought that is left. Once no purpose is installed, what is
        # left of it is there for a package that was installed otherwise,
        # which holds it as any dependency: install-deps has nothing left to
        # remove.
        if any(name.startswith(META) for name in present):
            _write_record("brought", sorted(set(present) & set(_record("brought"))))
        else:
            _write_record("brought", [])
        _forget_state()

    def _take_back(self, added: Sequence[str]) -> None:
        """Takes back the architectures that this run added, where it
        installs nothing, and python3 where tools/install-deps installed it
        first and no purpose needs it."""
        for arch in added:
            _run(["dpkg", "--remove-architecture", arch])
        _write_record("architectures", [arch for arch in _record("architectures") if arch not in added])
        _forget_state()
        if added:
            _run(["apt-get", "update", "-q"], quiet_output=True)
        if self.request.bootstrapped:
            self._tidy()

    def _write_meta(self, purpose: str, depends: Sequence[str]) -> None:
        """Makes the package that depends on what a purpose needs. Not in the
        section metapackages: apt marks what such a package depends on as
        installed by hand, and would then never remove it."""
        folder = self.work / f"meta-{purpose}"
        (folder / "DEBIAN").mkdir(parents=True)
        (folder / "DEBIAN" / "control").write_text(
            f"Package: {META}{purpose}\n"
            f"Version: 1.{time.strftime('%Y%m%d%H%M%S', time.gmtime())}\n"
            "Architecture: all\n"
            "Maintainer: makeIncrementor's tools/install-deps <root@localhost>\n"
            "Section: misc\n"
            "Priority: optional\n"
            f"Depends: {', '.join(depends)}\n"
            f"Description: what makeIncrementor's tools/install-deps installed for {purpose}\n"
            " The packages that makeIncrementor's tools/install-deps installed for the\n"
            f" purpose {purpose} depend on this package. \"tools/install-deps --remove\n"
            f" {purpose}\" removes it, and with it those that nothing else needs.\n", encoding="utf-8")
        _run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", folder, self.work / "debs" / f"{META}{purpose}.deb"],
             quiet_output=True)

    def _reached_by(self, made_by: Sequence[str]) -> set[str] | None:
        """What the purposes of --made-by may bring: what their dependencies
        reach in apt's lists of the architectures that they are for, which
        dpkg is not told of (more than apt would install for them, which
        none of it is, but asked in a second, where apt's simulation of a
        whole release takes a minute); None where apt cannot say."""
        bound: list[str] = []
        architectures = [self.native, *_lines(["dpkg", "--print-foreign-architectures"])]
        for purpose in made_by:
            for package in needs(purpose, project.codename()):
                if package.startswith("arch:"):
                    architectures.append(package.removeprefix("arch:"))
                    continue
                if ":" in package:
                    architectures.append(package.partition(":")[2])
                bound.append(package)
        option = f"-oAPT::Architectures={','.join(dict.fromkeys(architectures))}"
        if _call(["apt-get", "update", "-q", option], capture=True).status != 0:
            return None
        found = _call(["apt-cache", option, "depends", "--recurse", "--no-recommends", "--no-suggests",
                       "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *bound], capture=True)
        if found.status != 0:
            return None
        return {line.split()[0] for line in found.output.splitlines() if line and line[0] not in " <"}

    def _pin_versions(self, debs: Sequence[Path], installed: set[str]) -> list[str] | None:
        """The versions of --exact to name to apt with the purposes' packages
        (the .deb files given): those of packages installed here or that apt
        would install for the purposes, each that the archive has. A version
        of a package that the purposes of --made-by may bring is left out.
        None, naming them, where a version is of any other package."""
        purposes, made_by, pins = " ".join(self.request.purposes), self.request.made_by, self.request.pins
        simulated = ""
        if debs:
            result = _call(["apt-get", "-s", "-q", "--no-install-recommends", "install", *debs], capture=True)
            if result.status != 0:
                say(f"apt cannot install what {purposes} needs, as it says above; install-deps has installed "
                     "nothing", sys.stderr)
                return None
            simulated = result.output
        made = self._reached_by(made_by) if made_by else set()
        if made is None:
            say(f"apt cannot say what {' '.join(made_by)} brings, as it says above; install-deps has installed "
                 "nothing", sys.stderr)
            return None
        mine, beyond = split_pins(pins, self.native, installed | set(acted_on(simulated, "Inst")), made)
        if beyond:
            also = f" or {' '.join(made_by)}" if made_by else ""
            say(f"these are not installed here, and {purposes}{also} brings none of them: {' '.join(beyond)}; "
                 "install-deps installs no package beyond what the purposes need, so it has installed nothing",
                 sys.stderr)
            return None
        if len(mine) != len(pins):
            say(f"{len(pins) - len(mine)} of the versions are of packages that {' '.join(made_by)} brings, and "
                 f"{purposes} does not: it leaves them out")
        # apt-cache shows nothing of a version that the archive has not.
        records = self._shown(mine)
        lacking = [wanted for wanted in mine if wanted not in records]
        if lacking:
            say(f"the archive has not these versions, which apt chooses itself: {' '.join(lacking)}")
        return [wanted for wanted in mine if wanted in records]

    def install(self) -> int:
        """Installs what the purposes lack, or says what it would (--dry-run);
        the status to exit with."""
        request, purposes = self.request, " ".join(self.request.purposes)
        codename = project.codename()
        wanted = {purpose: needs(purpose, codename) for purpose in request.purposes}
        installed = self._installed()
        found = plan(wanted, installed, self.native, _lines(["dpkg", "--print-foreign-architectures"]),
                     request.bootstrapped)
        if not found.packages and not found.architectures:
            say(f"all that {purposes} needs is installed")
            if not request.pins:
                return 0
        if request.mode != "dry-run":
            self._need_root("installing Debian packages")
        will = "would" if request.mode == "dry-run" else "will"
        if found.packages or found.architectures:
            say(f"{will} install {len(found.packages)} packages, and what they depend on: "
                 f"{' '.join(found.packages)}")
            if found.architectures:
                say(f"{will} add the architectures {' '.join(found.architectures)} to dpkg, for packages of theirs")
            say(f"`{self.sudo}{request.argv0} --remove {purposes}` removes them again afterwards")
        if request.mode == "dry-run":
            self._dry_run(found)
            return 0
        for arch in found.architectures:
            say(f"adding the architecture {arch}")
            _run(["dpkg", "--add-architecture", arch])
            _write_record("architectures", [*_record("architectures"), arch])
        os.environ["DEBIAN_FRONTEND"] = "noninteractive"
        # The lists of the architectures it added, or all of them anew.
        if not request.bootstrapped or found.architectures:
            _run(["apt-get", "update"])
        packages = self._available(found.packages, wanted)
        # apt reads the packages as its own user, who may read this folder.
        (self.work / "debs").mkdir()
        for folder in (self.work, self.work / "debs"):
            folder.chmod(0o755)
        for purpose in request.purposes:
            if found.missing[purpose]:
                self._write_meta(purpose, sorted({package for package in wanted[purpose]
                                                  if not package.startswith("arch:")}))
        if not packages and not request.pins:
            return 0
        return self._apply(sorted((self.work / "debs").glob("*.deb")), installed, found.architectures)

    def _dry_run(self, found: Plan) -> None:
        """Says what apt would remove, and count the dependencies, where it
        knows every package already: one simulation tells both."""
        if found.architectures:
            return
        simulated = self._simulate(found.packages)
        gone = " ".join(acted_on(simulated, "Remv"))
        if gone:
            say(f"apt would remove {gone}, which is installed here, to install them: install-deps removes no "
                 "package, so it would stop there and install nothing")
        count = sum(1 for line in simulated.splitlines() if line.startswith("Inst "))
        if count:
            say(f"with what they depend on, apt would install {count} packages")

    def _apply(self, debs: list[Path], installed: set[str], added: list[str]) -> int:
        """Has apt install the purposes' packages, and the versions of
        --exact; the status to exit with."""
        before = self._present()
        named: list[str] = []
        downgrades: list[str] = []
        manual: set[str] = set()
        if self.request.pins:
            pinned = self._pin_versions(debs, installed)
            if pinned is None:
                self._take_back(added)
                return 1
            named, downgrades = pinned, ["--allow-downgrades"]
            manual = set(_lines(["apt-mark", "showmanual"]))
        if not debs and not named:
            return 0
        # With --no-remove apt stops before it changes anything where it
        # would remove a package; only then is the install simulated, to name
        # what.
        status = _call(["apt-get", "install", "-y", *self.options, *downgrades, *debs, *named]).status
        if status != 0 and self._removes_some([*downgrades, *debs, *named]):
            self._take_back(added)
            return 1
        # apt marks each package named to it as installed by hand: a version
        # is no reason of its own to keep a package.
        automatic = [name for name in (wanted.partition("=")[0] for wanted in named)
                     if name not in manual and name.removesuffix(f":{self.native}") not in manual]
        if automatic:
            _run(["apt-mark", "auto", *automatic], quiet_output=True)
        # What a failed install left is written down too, for --remove to
        # take.
        _write_record("brought", sorted(set(self._present()) - set(before) | set(_record("brought"))))
        return status

    def _available(self, packages: list[str], wanted: dict[str, list[str]]) -> list[str]:
        """The packages of this Debian release: one that it has not, which a
        target built on a later release needs, is said and left out, of
        every purpose's too (that target's configure says which release has
        it). One apt-cache call shows the records of them all; a package
        that it shows none of is asked after alone, for a virtual one that
        another provides has no record, and apt-cache says that it knows it
        by its status alone."""
        records = self._shown(packages)
        unavailable = [package for package in packages if package not in records and _call(
            ["apt-cache", "show", "--no-all-versions", package], capture=True, quiet=True).status != 0]
        if unavailable:
            say(f"this Debian release has no {' '.join(unavailable)}: leaving it out (the targets that need it are "
                 "built on a later Debian release)", sys.stderr)
            for purpose, words in wanted.items():
                wanted[purpose] = [word for word in words if word not in unavailable]
        return [package for package in packages if package not in unavailable]


def usage() -> int:
    print(__doc__[__doc__.index("usage:"):].rstrip(), file=sys.stderr)
    return 2


def parse(arguments: list[str], argv0: str) -> Request | int:
    """What the command line asks, or the status to exit with where it asks
    nothing that install-deps does, having said why."""
    mode = "install"
    words = list(arguments)
    if words and words[0] in ("--dry-run", "--remove", "--exact"):
        mode = words.pop(0).removeprefix("--")
    elif words and words[0].startswith("-"):
        return usage()
    # With --exact, the words PACKAGE=VERSION are the versions, the others
    # the purposes. Each version is of its form before anything is asked of
    # apt.
    pins: list[str] = []
    made_by: list[str] = []
    purposes = words
    if mode == "exact":
        purposes, into = [], "purposes"
        for word in words:
            if word == "--made-by":
                into = "made-by"
            elif "=" in word:
                if not valid_pin(word):
                    say(f"{shown(word)} is not PACKAGE=VERSION, nor PACKAGE:ARCH=VERSION of one architecture",
                         sys.stderr)
                    return 2
                pins.append(word)
            else:
                (purposes if into == "purposes" else made_by).append(word)
    if not purposes:
        return usage()
    codename = project.codename()
    for purpose in [*purposes, *made_by]:
        try:
            needs(purpose, codename)
        except UnknownPurpose:
            say(f"unknown purpose '{shown(purpose)}'", sys.stderr)
            return 2
    # tools/install-deps says so where it installed python3 first, this run.
    bootstrapped = os.environ.pop("MAKEINCREMENTOR_DEPS_PYTHON3", "") == "installed"
    return Request(argv0, arguments, mode, purposes, pins, made_by, bootstrapped)


def main(arguments: list[str], argv0: str = "tools/install-deps") -> int:
    """Installs, or removes, what the purposes need; the status to exit
    with."""
    request = parse(arguments, argv0)
    if isinstance(request, int):
        return request
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, _on_signal)
    work = Path(tempfile.mkdtemp())
    try:
        machine = Machine(request, work)
        if request.mode == "remove":
            machine.remove()
            return 0
        return machine.install()
    finally:
        shutil.rmtree(work, ignore_errors=True)
