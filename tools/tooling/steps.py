# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What of a run in a fresh root reaches the terminal: tools/in-fresh-debian
writes all that the run prints to a log, and shows through this only its
steps, the lines that the project's own commands print behind their name
("release: linux-arm64: built and tested"), and, where it failed, the end of
the log (--all shows every line read).

The command may be a downloaded tree's, so each line shown is escaped: a
character that is neither printable ASCII nor a tab is written as Python
writes it in a string (\\x1b), and a byte that is no UTF-8 as \\xNN.

usage: python3 -B tools/tooling/steps.py [--all] <LINES
"""

from __future__ import annotations

import os
import re
import signal
import sys
from pathlib import Path

TOOLS = Path(__file__).resolve().parent.parent
# What is read as one line at most: a longer line is shown in pieces, and only
# its first piece can be a step.
LONGEST = 64 * 1024


def commands() -> list[str]:
    """The names of the project's commands: the entry points in tools/ and
    the checks in .ci/."""
    return sorted(path.name for folder in (TOOLS, TOOLS.parent / ".ci") if folder.is_dir()
                  for path in folder.iterdir()
                  if re.fullmatch(r"[a-z][a-z0-9-]*", path.name) and path.is_file() and os.access(path, os.X_OK))


def step_line() -> re.Pattern[bytes]:
    names = b"|".join(re.escape(name.encode()) for name in commands())
    return re.compile(rb"(?:" + names + rb"): ")


def escaped(line: bytes) -> str:
    """A line as it may reach a terminal."""
    text = line.decode("utf-8", "backslashreplace")
    return "".join(char if char == "\t" or " " <= char <= "~" else ascii(char)[1:-1] for char in text)


def main(words: list[str]) -> int:
    """Shows the lines of standard input that the words ask for, escaped."""
    if words not in ([], ["--all"]):
        print(__doc__.rsplit("usage: ", 1)[1].strip(), file=sys.stderr)
        return 2
    # Interrupted, it ends as the run's other commands do, by the signal, with
    # no traceback: the log takes the rest.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    step = None if words else step_line()
    for line in iter(lambda: sys.stdin.buffer.readline(LONGEST), b""):
        if step is None or step.match(line):
            try:
                print(escaped(line.removesuffix(b"\n")), flush=True)
            except BrokenPipeError:
                # Nobody reads any more: the rest goes nowhere, as the log
                # has it all.
                os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
