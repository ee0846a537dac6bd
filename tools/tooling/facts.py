# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The project's facts for shell scripts (the checks of .ci/), as
tools/project prints them: each read from the file that owns it. What needs
only the targets needs only Python, as install-deps reads them."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable

from . import agreement, project, targets
from .project import Package


def _lines(values: Callable[..., list[str]]) -> Callable[..., None]:
    def show(*arguments: str) -> None:
        for value in values(*arguments):
            print(value)
    return show


def _expected_output(crlf: bool) -> None:
    sys.stdout.buffer.write(project.expected_output(crlf))


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="tools/project", description=__doc__.split("\n\n", maxsplit=1)[0])
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser("presets", help="the release targets' presets, in order")
    needs = commands.add_parser("needs", help="the Debian packages that the targets of a purpose (linux, "
                                "windows), or one target's preset, need beyond the purpose's own")
    needs.add_argument("which", metavar="PURPOSE|PRESET")
    packaging = commands.add_parser("packaging", help="the Debian packages that write the packages of every "
                                    "target, or of one, and arch:ARCH for each .deb's architecture")
    packaging.add_argument("which", metavar="release|PRESET")
    commands.add_parser("version", help="the project's version")
    package = commands.add_parser("package-file", help="a package's file name")
    package.add_argument("kind", choices=targets.file_kinds())
    package.add_argument("arch", metavar="ARCH", help="its architecture (- for source, buildinfo, sbom)")
    commands.add_parser("release-debian", help="the Debian release that makes the release: its number and code name")
    commands.add_parser("debian-releases", help="the code names of the Debian releases that the project is for, "
                        "oldest first")
    commands.add_parser("codename", help="this machine's Debian release, by code name")
    commands.add_parser("mirror", help="the mirror that apt takes it from")
    commands.add_parser("check-targets", help="checks what is still written twice: the rows' triples "
                        "with Debian's, the toolchain files with targets.py, and the documents' lists")
    expected = commands.add_parser("expected-output", help="what the program prints")
    expected.add_argument("--crlf", action="store_true", help="with Windows' line ends")
    return parser


def main(words: list[str]) -> int:
    """Prints the fact that the command line asks for."""
    arguments = _parser().parse_args(words)
    actions: dict[str, Callable[[], None]] = {
        "presets": _lines(lambda: [target.preset for target in targets.targets()]),
        "needs": lambda: _lines(targets.needs)(arguments.which),
        "packaging": lambda: _lines(targets.packaging)(arguments.which),
        "version": _lines(lambda: [project.project_version()]),
        "package-file": lambda: print(Package(arguments.kind, arguments.arch).file_name),
        "release-debian": lambda: print(" ".join(project.RELEASE_DEBIAN)),
        "debian-releases": lambda: print(" ".join(name for _, name in project.DEBIAN_RELEASES)),
        "codename": lambda: print(project.codename()),
        "mirror": lambda: print(project.mirror()),
        "expected-output": lambda: _expected_output(arguments.crlf),
    }
    if arguments.command == "check-targets":
        return _check_targets()
    actions[arguments.command]()
    return 0


def _check_targets() -> int:
    problems = agreement.disagreements()
    for problem in problems:
        print(f"check-targets: {problem}", file=sys.stderr)
    if not problems:
        print(f"check-targets: the {len(targets.rows())} rows of {targets.ARCHITECTURES.name} give Debian's "
              f"triples, the {len(targets.targets())} targets' presets agree with the toolchain files, the "
              "README and the Windows README.txt, and the documents show the program's output")
    return 1 if problems else 0
