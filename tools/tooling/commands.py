# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Running commands, and stopping a tool with a message: what every tool of
the project shares."""

from __future__ import annotations

import contextlib
import dataclasses
import functools
import os
import shlex
import subprocess
import sys
import tempfile
import threading
from collections.abc import Callable, Mapping, Sequence
from pathlib import Path
from typing import IO, Literal, NoReturn, TextIO

Command = Sequence["str | Path"]


class Failure(Exception):
    """What stops a tool, said in words for the person who ran it."""


def fail(message: str) -> NoReturn:
    raise Failure(message)


def describe(command: Command) -> str:
    """A command as a shell reads it, shortened where it is long, for a
    message."""
    words = [str(word) for word in command]
    text = shlex.join(words)
    return text if len(text) <= 120 else f"{shlex.join(words[:3])} ..."


# Where a command's standard output or error goes: to this tool's own, into
# what the call returns, nowhere, to the end of the log that the call names,
# or into a file that the caller opened.
Stream = Literal["shown", "captured", "discarded", "logged"] | IO[bytes]


@dataclasses.dataclass(frozen=True)
class Called:
    """What a command did: the words that ran, its exit status, and what it
    printed where that was captured."""

    command: tuple[str, ...]
    status: int
    stdout: bytes = b""
    stderr: bytes = b""

    @property
    def output(self) -> str:
        return self.stdout.decode(errors="replace")

    @property
    def errors(self) -> str:
        return self.stderr.decode(errors="replace")


# The one way to run a command takes every option that its callers need.
def call(command: Command, *, cwd: Path | None = None,  # pylint: disable=too-many-arguments
         env: Mapping[str, str] | None = None, input: str | bytes | None = None,  # pylint: disable=redefined-builtin
         stdout: Stream = "shown", stderr: Stream | Literal["joined"] = "shown", log: Path | None = None,
         check: bool = True, no_network: bool = False) -> Called:
    """Runs a command, the one way that the tooling runs one, and says what
    it did. With check, a status other than 0 fails, naming the command and
    with what it said on standard error where that was captured.

    Its standard error may also be "joined" to wherever its standard output
    goes, in the order that the two are written. Its standard input is
    INPUT, or none: no command of the tooling waits on the terminal.
    NO_NETWORK runs it with no network where this machine lets it be so
    (offline)."""
    words = (*(offline() if no_network else ()), *(str(word) for word in command))
    if log is None and "logged" in (stdout, stderr):
        fail(f"{describe(words)}: its output goes to a log, and no log is named")
    # What this tool printed comes before what the command prints.
    sys.stdout.flush()
    sys.stderr.flush()
    with contextlib.ExitStack() as stack:
        file = stack.enter_context(log.open("ab")) if log is not None else None
        named: dict[str, int | IO[bytes] | None] = {
            "shown": None, "captured": subprocess.PIPE, "discarded": subprocess.DEVNULL, "logged": file,
            "joined": subprocess.STDOUT}
        result = subprocess.run(
            words, cwd=cwd, env=env, input=input.encode() if isinstance(input, str) else input,
            stdin=subprocess.DEVNULL if input is None else None,
            stdout=named[stdout] if isinstance(stdout, str) else stdout,
            stderr=named[stderr] if isinstance(stderr, str) else stderr, check=False)
    called = Called(words, result.returncode, result.stdout or b"", result.stderr or b"")
    if check and called.status != 0:
        said = f":\n{called.errors.rstrip()}" if called.errors else ""
        fail(f"{describe(words)} failed (exit status {called.status}){said}")
    return called


def pipe(first: Command, second: Command, destination: Path) -> None:
    """Writes what the first command prints, passed through the second, to a
    file, as the shell's `first | second >destination` does, by way of a
    temporary file."""
    with tempfile.TemporaryFile() as between, destination.open("wb") as file:
        call(first, stdout=between)
        between.seek(0)
        call(second, input=between.read(), stdout=file)


# unshare's words that run a command in a network namespace of its own, as
# the user who runs it: one whose loopback is down and that reaches no
# network, no service of this machine, and no abstract socket of its.
OFFLINE = ("unshare", "--map-current-user", "--net", "--")


@functools.cache
def offline() -> tuple[str, ...]:
    """The words that run a command with no network (OFFLINE), or none where
    this machine lets no user make the namespaces (a chroot, or a container
    that forbids them)."""
    works = call([*OFFLINE, "true"], stdout="discarded", stderr="discarded", check=False).status == 0
    return OFFLINE if works else ()


def with_environment(**values: str) -> dict[str, str]:
    return {**os.environ, **values}


def shown(text: str) -> str:
    """Text from outside, such as a download, as it may reach a terminal:
    each character that is not printable ASCII, an escape among them, written
    as Python writes it in a string (\\x1b)."""
    return "".join(char if " " <= char <= "~" else ascii(char)[1:-1] for char in text)


# The tool that runs, named by its entry point's file name in tools/: each
# line it says begins with that name. One lock keeps each line, or a block of
# them, whole when threads say them.
SAYING = {"tool": Path(sys.argv[0]).name}
SAY_LOCK = threading.RLock()


def say(message: str, stream: TextIO | None = None) -> None:
    with SAY_LOCK:
        print(f"{SAYING['tool']}: {message}", file=stream or sys.stdout, flush=True)


def entry(main: Callable[[], int | None]) -> NoReturn:
    """Runs a tool's main, and turns a Failure into its message and status 1."""
    try:
        status = main()
    except Failure as failure:
        say(str(failure), sys.stderr)
        sys.exit(1)
    sys.exit(status or 0)
