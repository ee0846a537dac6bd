# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The zip of a Windows program."""

from __future__ import annotations

import re
import zipfile
from pathlib import Path
from xml.etree import ElementTree

from .. import binaries, project, targets
from ..commands import fail
from ..project import Package
from .cases import run_cases
from .common import DIST, packaged_program


# The bits of DllCharacteristics that MinGW-w64's linker is told to set, as
# Microsoft's sets them for every console program: address space layout
# randomisation (DYNAMIC_BASE, and HIGH_ENTROPY_VA for all 64 bits of it on
# a 64-bit processor), data execution prevention (NX_COMPAT) and no Terminal
# Server compatibility shims.
CHARACTERISTICS = ("DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE")
WIDE_CHARACTERISTICS = ("HIGH_ENTROPY_VA",)

# What a Windows program may import, by the C runtime that its triple links
# (targets.Target.ucrt): MinGW-w64 links the rest of its runtime, the C++
# library, libgcc and winpthreads into the program, and leaves Windows' own
# KERNEL32.dll and the C runtime's DLLs. For *-w64-mingw32 that is
# msvcrt.dll. For *-w64-mingw32ucrt it is the Universal C Runtime through its
# API sets, one api-ms-win-crt-AREA-l1-1-0.dll for each part of the C library
# that the program calls (stdio, heap, string, ...), which Windows 10 and
# later have; the start-up code calls the runtime's own, so every such
# program imports api-ms-win-crt-runtime-l1-1-0.dll.
MSVCRT_IMPORTS = ("KERNEL32.dll", "msvcrt.dll")
UCRT_API_SET = re.compile(r"api-ms-win-crt-[a-z]+-l1-1-0\.dll")


def import_problem(ucrt: bool, imports: list[str]) -> str | None:
    """What is wrong with what a program imports, for the C runtime it was
    built for, or None."""
    found = sorted(imports)
    if ucrt:
        others = [dll for dll in found if dll != "KERNEL32.dll" and not UCRT_API_SET.fullmatch(dll)]
        if "KERNEL32.dll" in found and "api-ms-win-crt-runtime-l1-1-0.dll" in found and not others:
            return None
        return (f"imports {' '.join(found) or 'nothing'}, and a program for the Universal C Runtime imports "
                "KERNEL32.dll, api-ms-win-crt-runtime-l1-1-0.dll and no DLL but the runtime's other "
                "api-ms-win-crt-*-l1-1-0.dll")
    if found != sorted(MSVCRT_IMPORTS):
        return f"imports {' '.join(found) or 'nothing'}, and a program for msvcrt.dll {' and '.join(MSVCRT_IMPORTS)}"
    return None


def check_zip(target: targets.Target, package: Package, work: Path) -> None:
    """A zip's files, its program's headers, and the cases run on its program."""
    zip_file = DIST / package.file_name
    row = target.architecture
    if row is None or not row.pe:
        fail(f"{zip_file}: {target.preset}'s row of {targets.ARCHITECTURES.name} names no PE machine (pe)")
    machine = row.pe
    characteristics = CHARACTERISTICS + (WIDE_CHARACTERISTICS if row.bits == 64 else ())
    top = package.stem
    texts = ("LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt")
    with zipfile.ZipFile(zip_file) as archive:
        listing = sorted(archive.namelist())
        if listing != sorted(f"{top}/{name}" for name in (*texts, "makeIncrementor.exe")):
            fail(f"{zip_file} holds: {' '.join(listing)}")
        for member in archive.infolist():
            # With the mode that it has in the zip, as unzip gives it.
            path = Path(archive.extract(member, work))
            if member.external_attr >> 16:
                path.chmod(member.external_attr >> 16 & 0o777)
    for text in texts:
        lines = (work / top / text).read_bytes().split(b"\n")
        if not lines[-1]:
            lines.pop()
        if not all(line.endswith(b"\r") for line in lines):
            fail(f"{zip_file}: {text} has lines without CRLF line ends")
    notices = (work / top / "THIRD-PARTY-NOTICES.txt").read_bytes().split(b"\n")
    if b"Upstream-Name: mingw-w64\r" not in notices:
        fail(f"{zip_file} holds no notice of the MinGW-w64 runtime")

    exe = packaged_program(package, work / top / "makeIncrementor.exe", binaries.Pe)
    if exe.machine != machine:
        fail(f"{exe.path}: a program for {exe.machine}, not {machine}")
    missing = [bit for bit in characteristics if bit not in exe.dll_characteristics]
    if missing:
        fail(f"{exe.path}: no {' '.join(missing)}")
    if exe.time_stamp != 0:
        fail(f"{exe.path}: carries a link time stamp ({exe.time_stamp})")
    problem = import_problem(target.ucrt, exe.imports)
    if problem:
        fail(f"{exe.path} {problem}")
    if exe.symbols:
        fail(f"{exe.path} is not stripped ({exe.symbols} COFF symbols)")
    if exe.product_versions != {project.project_version()}:
        fail(f"{exe.path}: its version information gives the product version "
             f"{' '.join(sorted(exe.product_versions)) or 'nowhere'}, not {project.project_version()}")
    try:
        levels = exe.execution_levels
    except ElementTree.ParseError as error:
        fail(f"{exe.path}: its manifest is not XML: {error}")
    if levels != ["asInvoker"]:
        fail(f"{exe.path}: no manifest that asks to run asInvoker "
             f"(it asks for: {' '.join(levels) or 'nothing'})")
    print(f"{exe.path}: {' '.join(characteristics)}, imports {' '.join(sorted(exe.imports))}, version "
          "information, manifest, no time stamp, stripped, MinGW-w64's notice")
    run_cases(target.preset, exe.path)
