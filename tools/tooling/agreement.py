# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Checks what is still written twice: the rows of cmake/architectures.json
with Debian's own tools, which know each architecture's triple; this
machine's own build with this machine; the toolchain files with the
parameters that targets.py gives each toolchain; and the lists of the README
and of the Windows zip's README.txt with the packages that the targets make.
What the documents show of the program's output is tests/expected-output.
Needs dpkg-architecture (dpkg-dev)."""

from __future__ import annotations

import dataclasses
import functools
import re
import shutil
from pathlib import Path

from . import project, targets
from .commands import call, fail

README = project.ROOT / "README.md"
WINDOWS_README = project.ROOT / "packaging" / "windows" / "README.txt"
# A list of the README that names every architecture of a package kind, in
# backquotes, and no other: the first parentheses of the paragraph after
# this mark.
MARK = re.compile(r"^<!-- targets: ([a-z.]+) -->\n[^(]*\(([^)]*)\)", re.MULTILINE)
# A toolchain file's parameters, as it asks for them.
PARAMETERS = re.compile(r"makeincrementor_toolchain_parameters\(([^)]*)\)")
# The fields of a row that a file of cmake/ reads.
FIELDS = re.compile(r"^\s*makeincrementor_architecture\(([^)]*)\)", re.MULTILINE)


@functools.cache
def gnu_type(arch: str) -> str:
    """The GNU triple of a Debian architecture, as dpkg-architecture gives it."""
    if shutil.which("dpkg-architecture") is None:
        fail("check-targets reads the Debian architectures' triples with dpkg-architecture, which is not "
             "installed: `sudo apt-get install dpkg-dev` installs it (as `sudo tools/install-deps release` does)")
    # It warns that the compiler here is for another system, which is
    # neither here nor there for the question.
    return call(["dpkg-architecture", f"-a{arch}", "-qDEB_HOST_GNU_TYPE"], stdout="captured",
                stderr="discarded").output.strip()


def row_problems() -> list[str]:
    """Where a row's GNU triple is not the one that Debian gives its
    architecture: the .deb and musl-dev of that name are for the row's
    compiler."""
    return [f"{targets.ARCHITECTURES.name}: the row {name} gives the triple {row.gnu}, and Debian's {name} "
            f"is {gnu_type(name)}" for name, row in targets.rows().items() if gnu_type(name) != row.gnu]


def native_problems(target: targets.Target) -> list[str]:
    """Where this machine's own build makes a .deb of another machine."""
    return [f"{target.preset}: a native build makes a .deb for {package.arch}, not this machine's "
            f"{project.build_architecture()}" for package in target.packages
            if not target.toolchain and package.kind == "deb" and package.arch != project.build_architecture()]


def field_problems() -> list[str]:
    """Where a file of cmake/ reads a field of a row that targets.py does
    not know, which every row lacks."""
    known = {field.name for field in dataclasses.fields(targets.Architecture)}
    problems = []
    for path in sorted((project.ROOT / "cmake").glob("*.cmake")):
        for asked in FIELDS.findall(path.read_text(encoding="utf-8")):
            problems += [f"cmake/{path.name} reads the field {field} of a row, which "
                         f"{targets.ARCHITECTURES.name} has not (targets.Architecture)"
                         for field in asked.split() if field not in known]
    return problems


def toolchain_problems() -> list[str]:
    """Where a toolchain file asks for other parameters than targets.py
    gives it."""
    problems = []
    for toolchain, (required, optional) in targets.TOOLCHAINS.items():
        if not toolchain:
            continue
        path = project.ROOT / "cmake" / f"{toolchain}.cmake"
        found = PARAMETERS.search(path.read_text(encoding="utf-8")) if path.is_file() else None
        if not found:
            problems.append(f"cmake/{toolchain}.cmake asks for no parameters with makeincrementor_toolchain_parameters")
            continue
        words = found.group(1).split()
        asked: dict[str, set[str]] = {"REQUIRED": set(), "OPTIONAL": set()}
        section = ""
        for word in words:
            if word in asked:
                section = word
            elif section:
                asked[section].add(word)
        if asked["REQUIRED"] != set(required) or asked["OPTIONAL"] != set(optional):
            problems.append(f"cmake/{toolchain}.cmake asks for REQUIRED {' '.join(sorted(asked['REQUIRED']))} "
                            f"OPTIONAL {' '.join(sorted(asked['OPTIONAL']))}, and targets.py gives it "
                            f"REQUIRED {' '.join(sorted(required))} OPTIONAL {' '.join(sorted(optional))}")
    return problems


def document_problems(readme: Path = README, windows_readme: Path = WINDOWS_README) -> list[str]:
    """Where the README's marked lists, or the zips and installers that the
    Windows README.txt names, are not those of the targets."""
    problems = []
    text = readme.read_text(encoding="utf-8")
    marked = MARK.findall(text)
    for kind in sorted({package.kind for package in targets.release_packages()} - {"source"}):
        if kind not in {found_kind for found_kind, _ in marked}:
            problems.append(f"{readme.name} has no list of the {kind} packages (a paragraph after "
                            f"<!-- targets: {kind} -->)")
    for kind, listed in marked:
        named = set(re.findall(r"`([a-z0-9_-]+)`", listed))
        if named != set(targets.architectures(kind)):
            problems.append(f"{readme.name}: its list of the {kind} packages names {' '.join(sorted(named))}, "
                            f"and the targets make {' '.join(sorted(targets.architectures(kind)))}")
    # An install block names its .rpm by the version that the block before
    # it sets, and the rpm release of the recipe.
    for release in sorted(set(re.findall(r"makeincrementor-\$\{version[^}]*\}-([^.]+)\.[a-z0-9_]+\.rpm", text))
                          - {project.rpm_release()}):
        problems.append(f"{readme.name} names an .rpm of the rpm release {release}, and "
                        f"{project.RPM_RECIPE.relative_to(project.ROOT)} makes {project.rpm_release()}")
    # And its Arch Linux package by the package's release, pacman's pkgrel.
    for release in sorted(set(re.findall(r"makeincrementor-\$\{version[^}]*\}-([^-]+)-.*?\.pkg\.tar\.zst", text))
                          - {project.PACMAN_RELEASE}):
        problems.append(f"{readme.name} names an Arch Linux package of the release {release}, and the release "
                        f"makes {project.PACMAN_RELEASE} (project.PACMAN_RELEASE)")
    for kind in ("zip", "msi"):
        named = set(re.findall(rf"makeincrementor-@PROJECT_VERSION@-([a-z0-9_-]+)\.{kind}",
                               windows_readme.read_text(encoding="utf-8")))
        if named != set(targets.architectures(kind)):
            problems.append(f"{windows_readme.relative_to(project.ROOT)} names the {kind} packages "
                            f"{' '.join(sorted(named)) or 'none'}, "
                            f"and the targets make {' '.join(sorted(targets.architectures(kind)))}")
    return problems


def output_problems() -> list[str]:
    """Where a document that shows what the program prints shows other than
    tests/expected-output: the README, the manual page, the Windows
    README.txt and the .deb's description, each as it writes lines."""
    lines = project.expected_output().decode().splitlines()
    shown = "\n".join(lines) + "\n"
    said = f"{', '.join(lines[:-1])} and {lines[-1]}"
    renderings = [
        (README, f"```\n{shown}```\n"),
        # What it prints, and the example of a run.
        (project.ROOT / "packaging" / "makeIncrementor.1.in", f".nf\n{shown}.fi\n"),
        (project.ROOT / "packaging" / "makeIncrementor.1.in", f"\\fB{project.PROGRAM}\\fP\n{shown}.fi\n"),
        (WINDOWS_README, "".join(f"    {line}\n" for line in lines)),
        (project.ROOT / "packaging" / "control", f"It prints {said}"),
    ]
    return [f"{path.relative_to(project.ROOT)} does not show what "
            f"{project.EXPECTED_OUTPUT.relative_to(project.ROOT)} holds, as {rendering!r}"
            for path, rendering in renderings if rendering not in path.read_text(encoding="utf-8")]


def disagreements() -> list[str]:
    """Every place that disagrees with the targets, or with what the program
    prints, said."""
    found = row_problems() + field_problems() + toolchain_problems() + document_problems() + output_problems()
    for target in targets.targets():
        found += native_problems(target)
    return found
