# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The hardening of a packaged program, in its headers and in its code, and
what a static program must be."""

from __future__ import annotations

import functools
import re
from collections.abc import Callable
from pathlib import Path
from typing import NamedTuple

from .. import binaries, project, targets
from ..commands import fail
from .common import cmake_cache, emulator, stdout_of


# The program's functions by their names in the symbol table.
FUNCTIONS = {"main": "main", "f": "_Z1fi", "makeIncrementor": "_Z15makeIncrementori"}


# The largest static program, in the bytes that its segments load, on every
# processor whose row gives no other (static_loaded_kib). musl's printf
# carries the formatting of long double, which on aarch64 and riscv64 is
# 128-bit and done in software by libgcc. loong64's row gives more: its
# program has a fifth more code than aarch64's, which is the largest of the
# others (51,416 bytes loaded beside 43,560, with Debian 13's GCC 14 and musl
# 1.2.5): over half of the 8 KB more is libgcc's software arithmetic of
# 128-bit long double (__addtf3, __subtf3, __multf3), as on aarch64 and
# riscv64, but LoongArch has no conditional select (maskeqz, masknez and or
# stand for one csel) and no shifted operands, and has no 16-bit
# instructions as riscv64 has; and musl's memcpy is its C one there, where
# aarch64 has its assembly.
STATIC_LOADED_BYTES = 48 * 1024


def instructions(objdump: str, built: binaries.Elf, function: str) -> list[str]:
    """The instructions of a function of the program, by its name in the
    source, one a line, without addresses, as the build's objdump
    disassembles them."""
    found = built.function(FUNCTIONS[function])
    if not found or not found[1]:
        fail(f"{built.path}: its symbol table has no function {FUNCTIONS[function]} ({function})")
    start, size = found
    listing = stdout_of([objdump, "-d", "--no-show-raw-insn", f"--start-address={start:#x}",
                   f"--stop-address={start + size:#x}", built.path])
    return [" ".join(line.split()) for line in re.findall(r"^ *[0-9a-f]+:\s+(.+)$", listing, re.MULTILINE)]


Code = Callable[[str], list[str]]


def landing_pads(pad: str, built: Path, code: Code) -> str:
    for function in FUNCTIONS:
        if code(function)[:1] != [pad]:
            fail(f"{built}: {function} does not start with {pad}")
    return f"main, f and makeIncrementor start with {pad}"


def return_address_signing(built: Path, code: Code) -> str:
    main = code("main")
    if main[:1] != ["paciasp"]:
        fail(f"{built}: main does not sign its return address")
    if "autiasp" not in main:
        fail(f"{built}: main does not check its return address")
    for function in ("f", "makeIncrementor"):
        if code(function)[:1] != ["bti c"]:
            fail(f"{built}: {function} does not start with bti c")
    return "main signs its return address, f and makeIncrementor start with bti c"


def stack_probe(built: Path, code: Code) -> str:
    if not any(re.match(r"str(\.w)? r0, \[ip, #[0-9]+\]", line) for line in code("main")[:4]):
        fail(f"{built}: main does not probe the stack on entry")
    return "main probes the stack on entry"


def nothing_shows(_built: Path, _code: Code) -> str:
    return "nothing of the compiler's hardening shows in the code of its processor"


class Processor(NamedTuple):
    # What the compiler's hardening shows in the program's own code.
    code: Callable[[Path, Code], str]
    # The libraries that the program of its .deb needs beside libc.so.6.
    deb_needs: tuple[str, ...] = ()
    # The largest static program, in the bytes that its segments load.
    static_loaded_bytes: int = STATIC_LOADED_BYTES


# What the compiler's hardening shows in the program's own code, by the name
# that an architecture's row gives it (its "code"). Of the hardened preset's
# flags, nothing shows anywhere of the rest: the program has no array on its
# stack and no frame of a page or more, so -fstack-protector-strong gives it
# no canary and -fstack-clash-protection (but on 32-bit Arm) no probe; it
# uses nothing of the C++ library that -D_GLIBCXX_ASSERTIONS checks; and
# -ftrivial-auto-var-init, -fstrict-flex-arrays, -fno-strict-overflow,
# -fno-strict-aliasing and -fno-delete-null-pointer-checks compile it to the
# same instructions as without them. HACKING.md's Hardening says why the
# processor enforces no landing pad and no shadow stack.
CODES: dict[str, Callable[[Path, Code], str]] = {
    # -fcf-protection=full (x86): main, f and makeIncrementor start with the
    # landing pad of indirect branch tracking.
    "endbr64": functools.partial(landing_pads, "endbr64"),
    "endbr32": functools.partial(landing_pads, "endbr32"),
    # -mbranch-protection=standard (arm64): main signs its return address on
    # entry (paciasp, a landing pad as well) and checks it before it returns
    # (autiasp); the leaf functions f and makeIncrementor start with bti c.
    "return-address-signing": return_address_signing,
    # -fstack-clash-protection (32-bit Arm): main probes the stack beyond the
    # stack pointer on entry. ARM's EABI unwinder, which main's unwind table
    # names, is in libgcc_s, which the row's deb_needs says.
    "stack-probe": stack_probe,
    # The control-flow protection of cmake/target-settings.cmake is x86's and
    # arm64's (GCC has none for the others), and of the flags that every
    # processor has none shows in this program: its frames are too small for
    # a stack probe, and it has no array for a canary.
    "nothing": nothing_shows,
}


def processor(target: targets.Target, program: binaries.Elf) -> Processor:
    """What the target's row says its programs show, once the program is
    of the row's processor."""
    row = target.architecture
    if row is None or row.code not in CODES:
        fail(f"{program.path}: {target.preset} has no row of {targets.ARCHITECTURES.name} that says what the "
             f"hardening shows in its programs (its code, one of {' '.join(CODES)})")
    if program.machine != row.elf:
        fail(f"{program.path}: a program for {program.machine}, and {target.preset}'s row {row.name} "
             f"is {row.elf}")
    largest = row.static_loaded_kib * 1024 if row.static_loaded_kib else STATIC_LOADED_BYTES
    return Processor(CODES[row.code], row.deb_needs, largest)


def check_headers(program: binaries.Elf, needed: list[str]) -> None:
    problems = program.hardening_problems(needed)
    if problems:
        fail(f"{program.path}: " + "; ".join(problems))
    print(f"{program.path}: PIE, BIND_NOW, GNU_RELRO, stack {program.stack}, "
          f"needs {' '.join(needed) or 'no library'}, stripped")


def check_code(target: targets.Target, program: binaries.Elf) -> None:
    """What the compiler's hardening shows in the program's own code, read in
    the build's program, with its symbols, after checking that the packaged
    program has the same code."""
    preset = target.preset
    built = binaries.elf(project.build_tree(preset) / project.PROGRAM)
    text = built.section_data(".text")
    if not text or text != program.section_data(".text"):
        fail(f"{program.path}: not the code of {built.path}")
    objdump = cmake_cache(preset).get("CMAKE_OBJDUMP")
    if not objdump:
        fail(f"{project.build_tree(preset)} names no objdump")
    shown = processor(target, built).code(built.path, functools.partial(instructions, objdump, built))
    print(f"{program.path}: {shown}")


def check_fortified(program: binaries.Elf) -> None:
    """-D_FORTIFY_SOURCE: the program's printf and fprintf went to glibc's
    checking __printf_chk and __fprintf_chk, none to the plain functions.
    Level 3 passes them 2 where level 2 passes 1, which they take alike; what
    level 3 adds, sizes known only at run time, has no call in the program to
    show in."""
    for function in ("__printf_chk", "__fprintf_chk"):
        if function not in program.dynamic_symbols:
            fail(f"{program.path}: does not call {function}")
    if {"printf", "fprintf"} & set(program.dynamic_symbols):
        fail(f"{program.path}: calls printf or fprintf unchecked")
    print(f"{program.path}: fortified (__printf_chk, __fprintf_chk)")


def check_static(target: targets.Target, program: binaries.Elf, notices: Path) -> None:
    """A static program: hardened, asking for no loader and no shared library,
    small, and with the notices of the code it takes from musl beside it. Its
    build must run it as it is, with no library tree for qemu to fall back
    on."""
    check_headers(program, [])
    problems = program.static_problems()
    if problems:
        fail(f"{program.path}: linked static, but it {' and '.join(problems)}")
    # The bytes that its segments load, which, unlike the file's size, do not
    # grow with the page size that an architecture aligns them to.
    largest = processor(target, program).static_loaded_bytes
    if program.loaded_bytes > largest:
        fail(f"{program.path} loads {program.loaded_bytes} bytes, over {largest // 1024} KiB")
    if "Upstream-Name: musl" not in notices.read_text(encoding="utf-8").splitlines():
        fail(f"{notices} holds no notice of musl")
    if ";-L;" in f";{emulator(target.preset)};":
        fail(f"{project.build_tree(target.preset)} runs its programs with a library tree for qemu")
    check_code(target, program)
    print(f"{program.path}: static PIE, {program.path.stat().st_size} bytes "
          f"({program.loaded_bytes} loaded), musl's notice beside it")
