# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Runs a command as .ci/check-reproducible's second build of the release:
varied as Debian's reproducible-builds tests vary a build, each variation a
record of VARIATIONS below, from which the command's wrapping is made.

Before the command, a probe runs under the very same wrapping, and prints
what each variation changes as a process of the build sees it; the same
probe, run as this program runs (which is how the first build ran), prints
what the first build saw. Where the second build's value is not what the
variation gives, or is the first build's too, the variation did not take
effect, and this fails, naming it, before any build.

Runs as root: the second build is made as another user, in its own host
name, which only root may set.
"""

from __future__ import annotations

import argparse
import grp
import os
import platform
import pwd
import shlex
import shutil
import sys
import tempfile
from collections.abc import Callable, Mapping
from dataclasses import dataclass, field
from pathlib import Path

from . import project
from .commands import call

NAME = "varied-build"
ROOT = project.ROOT

USER, GROUP = "nobody", "nogroup"
HOME = "/nonexistent/second-build"
UMASK = "0002"
ZONE_HOURS = 14
# Sorts letters unlike C: z comes between s and t.
LOCALE = "et_EE.UTF-8"
LATER_DAYS = 420
HOST, DOMAIN = "second-build-host", "second-build-domain"
# The bit of a process's personality (<sys/personality.h>).
ADDR_NO_RANDOMIZE = 0x0040000
# What tools/release runs that writes the release's bytes, but the
# compiler and the linker, which CMake runs through its launchers.
PACKAGING_TOOLS = ("dpkg-deb", "tar", "gzip", "zip", "git", "rpmbuild", "bsdtar", "zstd")
LAUNCHERS = {"compiler": "CMAKE_CXX_COMPILER_LAUNCHER", "linker": "CMAKE_CXX_LINKER_LAUNCHER"}

# faketime's clock, and the slack that the first probe and the second, run
# one after the other, take between them.
LATER = f"+{LATER_DAYS}days"
LATER_SECONDS = LATER_DAYS * 24 * 60 * 60
SLACK_SECONDS = 10 * 60
# A file's times as they are, not moved with the clock.
FAKETIME_ENVIRONMENT = {"NO_FAKE_STAT": "1"}


@dataclass(frozen=True)
class Places:
    """Where the second build is made."""

    tree: Path  # the second build's, a clone of this one
    work: Path  # this program's own, removed at its end

    @property
    def clock(self) -> Path:
        """The packaging tools' wrappers, first on the PATH."""
        return self.work / "clock"

    @property
    def tmp(self) -> Path:
        return self.work / "tmp"


@dataclass(frozen=True)
class Variation:
    """One way in which the second build differs from the first: what it
    changes, how it is applied, and what the probe shows where it takes
    effect."""

    name: str
    changes: str
    # sh: prints what the variation changes, as the process that runs it
    # sees it; its lines become one.
    probe: str
    shows: str
    # Whether the second build's probe shows the variation, given the first
    # build's (each as the probe printed it).
    took_effect: Callable[[str, str], bool]
    # A command that runs the rest of the wrapping. They nest in the table's
    # order.
    wrapper: tuple[str, ...] = ()
    # Options of setarch, which all go to one: a second setarch would give
    # the process a personality of its own, without the first's flags.
    setarch: tuple[str, ...] = ()
    environment: Mapping[str, str] = field(default_factory=dict)
    # sh, run in the build's own shell before its command.
    step: str = ""
    prepare: Callable[[], None] = lambda: None


def becomes(value: str) -> Callable[[str, str], bool]:
    return lambda first, second: second == value != first


def starts(prefix: str) -> Callable[[str, str], bool]:
    return lambda first, second: second.startswith(prefix) and not first.startswith(prefix)


def has_flag(personality: str) -> bool:
    try:
        return bool(int(personality, 16) & ADDR_NO_RANDOMIZE)
    except ValueError:
        return False


def later(first: str, second: str) -> bool:
    """Whether each clock of the second probe (NAME=SECONDS, one a word) is
    LATER than the first probe's of the same name."""
    try:
        clocks = [dict(word.split("=", 1) for word in probe.split()) for probe in (first, second)]
        return clocks[0].keys() == clocks[1].keys() and all(
            abs(int(clocks[1][clock]) - int(clocks[0][clock]) - LATER_SECONDS) < SLACK_SECONDS
            for clock in clocks[0])
    except ValueError:
        return False


def installed() -> dict[str, str]:
    """The packaging tools that are installed, and their programs. A probe
    without a build needs none of them."""
    programs = {tool: shutil.which(tool) for tool in PACKAGING_TOOLS}
    missing = [tool for tool, program in programs.items() if program is None]
    if missing:
        print(f"{NAME}: not installed, and so not on the later clock: {' '.join(missing)}", file=sys.stderr)
    return {tool: program for tool, program in programs.items() if program is not None}


def wrapper(program: str) -> str:
    """A packaging tool as the second build runs it, on the later clock,
    unless the program that runs it is on it already (dpkg-deb runs tar). Its
    program is on a line of its own, `tool=`, for the probe to put date
    there."""
    return f"""#!/bin/sh
tool={shlex.quote(program)}
[ -n "${{FAKETIME-}}" ] || exec faketime {LATER} "$tool" "$@"
exec "$tool" "$@"
"""


def make_wrappers(places: Places, programs: Mapping[str, str]) -> None:
    for tool, program in programs.items():
        (places.clock / tool).write_text(wrapper(program), encoding="utf-8")
        (places.clock / tool).chmod(0o755)


def own(places: Places) -> None:
    call(["chown", "-R", f"{USER}:{GROUP}", "--", str(places.tree), str(places.tmp)])


def variations(places: Places) -> list[Variation]:
    uid, gid = pwd.getpwnam(USER).pw_uid, grp.getgrnam(GROUP).gr_gid
    launcher = ";".join(["faketime", LATER])
    clock = shlex.quote(str(places.clock))
    programs = installed()
    return [
        # Before the user's: only root may name the host.
        Variation(
            "host", "its own host and domain name, in a UTS namespace of its own",
            probe='echo "$(hostname) $(domainname)"', shows=f"{HOST} {DOMAIN}",
            took_effect=becomes(f"{HOST} {DOMAIN}"),
            wrapper=("unshare", "--uts", "sh", "-ec", f'hostname {HOST}; domainname {DOMAIN}; exec "$@"', "-")),
        Variation(
            "kernel", "a kernel that says it is 2.6",
            probe="uname -r", shows="a release 2.6.*", took_effect=starts("2.6."),
            setarch=("--uname-2.6",)),
        Variation(
            "address space", "no address space randomization",
            probe="cat /proc/self/personality", shows="a personality with ADDR_NO_RANDOMIZE",
            took_effect=lambda first, second: has_flag(second) and not has_flag(first),
            setarch=("--addr-no-randomize",)),
        Variation(
            "user", f"{USER}:{GROUP}, in no other group, owning the tree and its temporary folder",
            probe='echo "$(id -u) $(id -g) $(id -G)"', shows=f"user, group and groups {uid} {gid} {gid}",
            took_effect=becomes(f"{uid} {gid} {gid}"),
            wrapper=("setpriv", f"--reuid={USER}", f"--regid={GROUP}", "--clear-groups"),
            prepare=lambda: own(places)),
        Variation(
            "home", "a home folder that is not there",
            probe='printf %s "$HOME"; [ ! -e "$HOME" ] || echo " which is there"', shows=HOME,
            took_effect=becomes(HOME), environment={"HOME": HOME}),
        Variation(
            "build path", "another directory, on tmpfs where it has room (a file system that lists a"
            " directory in another order), with a temporary folder of its own",
            probe="pwd", shows=str(places.tree), took_effect=becomes(str(places.tree)),
            environment={"TMPDIR": str(places.tmp)}, step=f"cd {shlex.quote(str(places.tree))}"),
        Variation(
            "umask", f"umask {UMASK}", probe="umask", shows=UMASK, took_effect=becomes(UMASK),
            step=f"umask {UMASK}"),
        Variation(
            "time zone", f"{ZONE_HOURS} hours ahead of UTC",
            probe="date +%z", shows=f"+{ZONE_HOURS:02}00", took_effect=becomes(f"+{ZONE_HOURS:02}00"),
            environment={"TZ": f"GMT-{ZONE_HOURS}"}),
        Variation(
            "locale", LOCALE,
            probe="printf '%s\\n' t z s | sort", took_effect=becomes("s z t"),
            shows="s z t (tools/install-deps package-checks installs the locale)",
            environment={"LANG": LOCALE, "LC_ALL": LOCALE, "LANGUAGE": f"{LOCALE}:fr"}),
        # The clock of the commands that write the release's bytes only:
        # under faketime, an LD_PRELOAD library, tests fail (see
        # .ci/check-reproducible).
        Variation(
            "compiler's and linker's clock", f"{LATER_DAYS} days later, through CMake's launchers",
            probe=" ".join(f'printf "{which}=%s " "$(IFS=";"; set -f; set -- ${{{variable}-}}; "$@" date +%s)";'
                           for which, variable in LAUNCHERS.items()),
            shows=f"date +%s, through each launcher, {LATER_DAYS} days after the first build's",
            took_effect=later,
            environment={**dict.fromkeys(LAUNCHERS.values(), launcher), **FAKETIME_ENVIRONMENT}),
        Variation(
            "packaging tools' clock", f"{LATER_DAYS} days later, through wrappers on the PATH",
            probe=f'for tool in {" ".join(programs)}; do wrapper=$(command -v "$tool"); case $wrapper in'
            f' {clock}/*) at=$(sed "s|^tool=.*|tool=date|" "$wrapper" | sh -s -- +%s) ;; *) at=$(date +%s) ;;'
            ' esac; printf "%s=%s " "$tool" "$at"; done',
            shows=f"date +%s, in each tool's wrapper as found on the PATH, {LATER_DAYS} days after the first build's",
            took_effect=later,
            environment={"PATH": f"{places.clock}:{os.environ['PATH']}", **FAKETIME_ENVIRONMENT},
            prepare=lambda: make_wrappers(places, programs)),
    ]


def command(table: list[Variation], inner: list[str]) -> list[str]:
    """The second build's wrapping of the command INNER."""
    words = []
    setarch = [option for variation in table for option in variation.setarch]
    if setarch:
        words += ["setarch", platform.machine(), *setarch]
    for variation in table:
        words += variation.wrapper
    # Whatever date the first build was given, the second is given too.
    environment = {name: os.environ[name] for name in ("PATH", "SOURCE_DATE_EPOCH") if name in os.environ}
    for variation in table:
        environment |= variation.environment
    steps = [variation.step for variation in table if variation.step]
    return [*words, "env", "-i", *(f"{name}={value}" for name, value in environment.items()),
            "sh", "-ec", "; ".join([*steps, 'exec "$@"']), "-", *inner]


def probe(table: list[Variation]) -> list[str]:
    """The probe: a line for each variation."""
    return ["sh", "-c", "".join(
        f"printf '%s\\n' \"$({{ {variation.probe}\n}} 2>&1 | tr '\\n' ' ')\"\n" for variation in table)]


def probed(table: list[Variation], probe_command: list[str], cwd: Path) -> list[str]:
    result = call(probe_command, cwd=cwd, stdout="captured", stderr="captured", check=False)
    lines = [line.strip() for line in result.output.splitlines()]
    if result.status != 0 or len(lines) != len(table):
        sys.exit(f"{NAME}: the probe failed ({result.status}), printing:\n{result.output}{result.errors}")
    return lines


def check(table: list[Variation], tree: Path) -> bool:
    """Whether each variation takes effect, as the probe shows."""
    first = probed(table, probe(table), ROOT)
    second = probed(table, command(table, probe(table)), tree.parent)
    took = [variation.took_effect(before, after) for variation, before, after in zip(table, first, second)]
    width = max(len(variation.name) for variation in table)
    print(f"{NAME}: each variation, as the first build and the second see it:", flush=True)
    for variation, before, after, effect in zip(table, first, second, took):
        print(f"  {variation.name:{width}}  {'ok' if effect else 'NO'}  {before!r} -> {after!r}", flush=True)
    for variation, before, after, effect in zip(table, first, second, took):
        if not effect:
            print(f"{NAME}: {variation.name} ({variation.changes}) did not take effect: the second build should"
                  f" show {variation.shows}, and shows {after!r}; the first, {before!r}", file=sys.stderr)
    return all(took)


def main(words: list[str]) -> int:
    """Runs the probes, and then the command, varied."""
    parser = argparse.ArgumentParser(prog=f"tools/{NAME}", description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("--log", type=Path, help="where the command's standard output goes")
    parser.add_argument("tree", type=Path, help="the tree of the second build, a clone of this one")
    parser.add_argument("command", nargs=argparse.REMAINDER,
                        help="the command to run there; without it, the probe only")
    arguments = parser.parse_args(words)
    if os.geteuid() != 0:
        parser.error("run this as root: the second build is made as another user")
    tree = arguments.tree.resolve()
    work = Path(tempfile.mkdtemp(prefix=f"{NAME}.", dir=tree.parent))
    try:
        work.chmod(0o755)
        places = Places(tree, work)
        places.clock.mkdir()
        places.tmp.mkdir()
        table = variations(places)
        for variation in table:
            variation.prepare()
        if not check(table, tree):
            return 1
        if arguments.command:
            build = command(table, arguments.command)
            print(f"{NAME}: {shlex.join(build)}", flush=True)
            if arguments.log:
                # It holds this build's output alone.
                arguments.log.write_bytes(b"")
            built = call(build, stdout="logged" if arguments.log else "shown", log=arguments.log, check=False)
            if built.status != 0:
                print(f"{NAME}: the second build failed", file=sys.stderr)
                return 1
        return 0
    finally:
        shutil.rmtree(work)
