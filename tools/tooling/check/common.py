# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What the checks of a release share: the release, its build trees, and
the commands they run."""

from __future__ import annotations

import functools
import shutil
from collections.abc import Callable
from pathlib import Path
from typing import Any, TypeVar, overload

from .. import binaries, project
from ..commands import Command, call, fail
from ..project import Package

# What a reader of a program's format makes of it: binaries.Elf, binaries.Pe.
Program = TypeVar("Program")


DIST = project.DIST


def stdout_of(command: Command, **options: Any) -> str:
    """What a command whose output the check reads prints, with what it said
    on standard error where it fails."""
    return call(command, stdout="captured", stderr="captured", **options).output


def report(command: Command, failure: str, **options: Any) -> None:
    """Runs a tool that reports to the person running the check."""
    if call(command, check=False, **options).status != 0:
        fail(failure)


@functools.cache
def cmake_cache(preset: str) -> dict[str, str]:
    """The CMake cache of a preset's build: how it runs its programs, and its
    binutils."""
    path = project.build_tree(preset) / "CMakeCache.txt"
    if not path.is_file():
        fail(f"no {path}: tools/release builds every target")
    values = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        key, equals, value = line.partition("=")
        if equals and not line.startswith(("#", "//")):
            values[key.rpartition(":")[0]] = value
    return values


def emulator(preset: str) -> str:
    return cmake_cache(preset).get("CMAKE_CROSSCOMPILING_EMULATOR", "")


@overload
def packaged_program(package: Package, path: Path) -> binaries.Elf: ...
@overload
def packaged_program(package: Package, path: Path, reader: Callable[[Path], Program]) -> Program: ...
def packaged_program(package: Package, path: Path, reader: Callable[[Path], object] = binaries.Elf) -> object:
    """The program of a package, where the package puts it, as the reader of
    its format reads it."""
    if not path.is_file():
        fail(f"{package.file_name} holds no {path.name} where it should")
    try:
        return reader(path)
    except ValueError as error:
        fail(f"{package.file_name}: {error}")
    raise AssertionError


def chroot() -> str:
    return shutil.which("chroot") or fail("no chroot on the PATH")
