# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Running commands, and stopping a tool with a message: what every tool of
the project shares."""

from __future__ import annotations

import functools
import os
import shlex
import subprocess
import sys
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import Any, NoReturn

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


def run(command: Command, **options: Any) -> None:
    """Runs a command, or fails naming it."""
    status = subprocess.run([str(word) for word in command], check=False, **options).returncode
    if status != 0:
        fail(f"{describe(command)} failed (exit status {status})")


def output(command: Command, **options: Any) -> str:
    """What a command prints on standard output, or a failure naming it, with
    what it said on standard error where that was not passed through."""
    result = subprocess.run([str(word) for word in command], check=False, stdout=subprocess.PIPE,
                            text=True, **options)
    if result.returncode != 0:
        said = f":\n{result.stderr.rstrip()}" if isinstance(result.stderr, str) and result.stderr else ""
        fail(f"{describe(command)} failed (exit status {result.returncode}){said}")
    return str(result.stdout)


def pipe(first: Command, second: Command, destination: Path, **options: Any) -> None:
    """Writes what the first command prints, passed through the second, to a
    file, as the shell's `first | second >destination` does."""
    with (destination.open("wb") as file,
          subprocess.Popen([str(word) for word in first], stdout=subprocess.PIPE, **options) as producer,
          subprocess.Popen([str(word) for word in second], stdin=producer.stdout, stdout=file) as consumer):
        # The consumer alone reads the pipe, and sees its end when the
        # producer ends.
        if producer.stdout:
            producer.stdout.close()
        statuses = consumer.wait(), producer.wait()
    for command, status in zip((second, first), statuses):
        if status != 0:
            fail(f"{describe(command)} failed (exit status {status})")


# unshare's words that run a command in a network namespace of its own, as
# the user who runs it: one whose loopback is down and that reaches no
# network, no service of this machine, and no abstract socket of its.
OFFLINE = ("unshare", "--map-current-user", "--net", "--")


@functools.cache
def offline() -> tuple[str, ...]:
    """The words that run a command with no network (OFFLINE), or none where
    this machine lets no user make the namespaces (a chroot, or a container
    that forbids them)."""
    works = subprocess.run([*OFFLINE, "true"], check=False, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    return OFFLINE if works else ()


def with_environment(**values: str) -> dict[str, str]:
    return {**os.environ, **values}


def shown(text: str) -> str:
    """Text from outside, such as a download, as it may reach a terminal:
    each character that is not printable ASCII, an escape among them, written
    as Python writes it in a string (\\x1b)."""
    return "".join(char if " " <= char <= "~" else ascii(char)[1:-1] for char in text)


def entry(tool: str, main: Callable[[], int | None]) -> NoReturn:
    """Runs a tool's main, and turns a Failure into its message and status 1."""
    try:
        status = main()
    except Failure as failure:
        print(f"{tool}: {failure}", file=sys.stderr)
        sys.exit(1)
    sys.exit(status or 0)
