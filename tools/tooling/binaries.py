# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What the release's programs are, read from their headers with the
libraries made for the formats (python3-pyelftools for ELF, python3-pefile
for Windows' PE), never from a tool's words: whether a static program is
static, and what the hardening flags left in a program's headers.

usage: tools/binaries check-static PROGRAM
       tools/binaries ready
  Fails, and removes PROGRAM, when a program linked static asks for a loader
  or a shared library: it would still start where the build ran, which has
  them, and nowhere else. The build runs this as a step of every static link,
  so that it stops, and stays stopped until the link is fixed. "ready"
  succeeds where this can run, for the build to ask first.
"""

from __future__ import annotations

import argparse
import functools
import sys
from pathlib import Path
from typing import Any
from xml.etree import ElementTree

try:
    from elftools.common.exceptions import ELFError
    from elftools.elf.constants import P_FLAGS
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile
except ImportError:
    print("binaries.py: python3-pyelftools is not installed "
          "(Debian; `sudo tools/install-deps linux` installs it)", file=sys.stderr)
    sys.exit(1)

# The bits of DT_FLAGS and DT_FLAGS_1 (elf.h), which pyelftools does not name.
DF_TEXTREL = 0x4
DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
DF_1_PIE = 0x08000000


class Elf:
    """An ELF program's headers, dynamic section and sections."""

    def __init__(self, path: Path | str):
        self.path = Path(path)
        try:
            with self.path.open("rb") as file:
                elf_file = ELFFile(file)
                self.machine: str = elf_file["e_machine"]
                self.type: str = elf_file["e_type"]
                self.big_endian = not elf_file.little_endian
                self.segments = [dict(segment.header) for segment in elf_file.iter_segments()]
                self.interpreter = next(
                    (segment.get_interp_name() for segment in elf_file.iter_segments()
                     if segment["p_type"] == "PT_INTERP"), None)
                self.sections = [section.name for section in elf_file.iter_sections()]
                self.stripped = not any(section["sh_type"] == "SHT_SYMTAB" for section in elf_file.iter_sections())
                self.dynamic: list[tuple[str, object]] = []
                self.dynamic_symbols: list[str] = []
                for section in elf_file.iter_sections():
                    if isinstance(section, DynamicSection):
                        for tag in section.iter_tags():
                            value = getattr(tag, "needed", None) or getattr(tag, "rpath", None) or \
                                getattr(tag, "runpath", None) or tag.entry.d_val
                            self.dynamic.append((tag.entry.d_tag, value))
                    if section["sh_type"] == "SHT_DYNSYM":
                        # A name without its version.
                        self.dynamic_symbols += [symbol.name for symbol in section.iter_symbols()
                                                 if symbol.name]
        except ELFError as error:
            raise ValueError(f"{self.path} is not an ELF program that pyelftools reads: {error}") from None

    def tags(self, name: str) -> list[object]:
        return [value for tag, value in self.dynamic if tag == name]

    @property
    def needed(self) -> list[str]:
        return [str(value) for value in self.tags("DT_NEEDED")]

    def segments_of(self, kind: str) -> list[dict[str, Any]]:
        return [segment for segment in self.segments if segment["p_type"] == kind]

    @property
    def loaded_bytes(self) -> int:
        """The bytes that its segments load from the file, which, unlike the
        file's size, do not grow with the page size that an architecture
        aligns them to."""
        return sum(segment["p_filesz"] for segment in self.segments_of("PT_LOAD"))

    def flags(self, tag: str) -> int:
        """The bits of DT_FLAGS or DT_FLAGS_1, however many entries hold them."""
        bits = 0
        for value in self.tags(tag):
            bits |= int(str(value))
        return bits

    @property
    def stack(self) -> str | None:
        """How the stack may be used, as PT_GNU_STACK says, in readelf's
        letters (RW, RWE); None where it says nothing, and the stack is
        executable."""
        marks = self.segments_of("PT_GNU_STACK")
        if not marks:
            return None
        letters = (("R", P_FLAGS.PF_R), ("W", P_FLAGS.PF_W), ("E", P_FLAGS.PF_X))
        return "".join(letter for letter, bit in letters if marks[0]["p_flags"] & bit)

    def hardening_problems(self, needed: list[str]) -> list[str]:
        """What the linker's hardening should show in a Linux program's
        headers and does not: a position-independent executable (-pie,
        -static-pie), every relocation made at start-up (-z now) in memory
        made read-only after it (-z relro), a stack that is not executable
        (-z noexecstack), no relocation of its code, and no RPATH or RUNPATH.
        It needs exactly the shared libraries NEEDED, none for a static
        program (--as-needed, --no-copy-dt-needed-entries), and is stripped."""
        problems = []
        if self.type != "ET_DYN":
            problems.append(f"not position-independent (type {self.type})")
        if not self.flags("DT_FLAGS_1") & DF_1_PIE:
            problems.append("not marked a PIE")
        if not (self.flags("DT_FLAGS") & DF_BIND_NOW or self.flags("DT_FLAGS_1") & DF_1_NOW):
            problems.append("relocated lazily (no BIND_NOW)")
        if not self.segments_of("PT_GNU_RELRO"):
            problems.append("no GNU_RELRO (read-only after relocation)")
        if self.stack != "RW":
            problems.append(f"stack {self.stack or 'unmarked, so executable'}")
        if self.tags("DT_TEXTREL") or self.flags("DT_FLAGS") & DF_TEXTREL:
            problems.append("has TEXTREL (relocates its code)")
        for tag in ("DT_RPATH", "DT_RUNPATH"):
            for value in self.tags(tag):
                problems.append(f"has {tag.removeprefix('DT_')} {value}")
        if sorted(self.needed) != sorted(needed):
            problems.append(f"needs {' '.join(sorted(self.needed)) or 'no library'}, "
                            f"not {' '.join(sorted(needed)) or 'none'}")
        if not self.stripped:
            problems.append("not stripped")
        return problems

    def section_data(self, name: str) -> bytes | None:
        with self.path.open("rb") as file:
            section = ELFFile(file).get_section_by_name(name)
            return None if section is None else section.data()

    def function(self, name: str) -> tuple[int, int] | None:
        """The address and size of a function, from the symbol table of a
        program that has one; on 32-bit Arm without the bit that marks Thumb
        code."""
        with self.path.open("rb") as file:
            table = ELFFile(file).get_section_by_name(".symtab")
            symbols = (table.get_symbol_by_name(name) if table else None) or []
        for symbol in symbols:
            if symbol["st_info"]["type"] == "STT_FUNC":
                address = symbol["st_value"]
                if self.machine == "EM_ARM":
                    address &= ~1
                return address, symbol["st_size"]
        return None

    def static_problems(self) -> list[str]:
        """Why a program linked static would not start where there is no
        loader and no shared library: nothing, if it is static."""
        problems = []
        if self.interpreter:
            problems.append(f"asks for the loader {self.interpreter}")
        if self.needed:
            problems.append(f"needs the shared libraries {' '.join(self.needed)}")
        return problems


@functools.cache
def elf(path: Path | str) -> Elf:
    return Elf(path)


class Pe:
    """A Windows program's headers, imports and resources."""

    def __init__(self, path: Path | str):
        try:
            import pefile  # pylint: disable=import-outside-toplevel
        except ImportError:
            raise SystemExit("binaries.py: python3-pefile is not installed "
                             "(Debian; `sudo tools/install-deps release` installs it)") from None
        self.path = Path(path)
        try:
            pe = pefile.PE(str(self.path))
        except pefile.PEFormatError as error:
            raise ValueError(f"{self.path} is not a PE program that pefile reads: {error}") from None
        header = pe.FILE_HEADER
        self.machine: str = pefile.MACHINE_TYPE.get(header.Machine, hex(header.Machine))
        self.time_stamp: int = header.TimeDateStamp
        # COFF symbols, which a stripped program has none of.
        self.symbols: int = header.NumberOfSymbols
        # pefile's names of the bits without their prefix: DYNAMIC_BASE,
        # NX_COMPAT, TERMINAL_SERVER_AWARE, HIGH_ENTROPY_VA...
        self.dll_characteristics = {
            name.removeprefix("IMAGE_DLLCHARACTERISTICS_") for name, bit in pefile.DLL_CHARACTERISTICS.items()
            if isinstance(name, str) and pe.OPTIONAL_HEADER.DllCharacteristics & bit}
        self.imports = [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
        # The version resource's ProductVersion, in each of its languages.
        self.product_versions: set[str] = set()
        for info in getattr(pe, "FileInfo", []):
            for block in info:
                if getattr(block, "Key", None) == b"StringFileInfo":
                    for table in block.StringTable:
                        if b"ProductVersion" in table.entries:
                            self.product_versions.add(table.entries[b"ProductVersion"].decode())
        # The application manifests (RT_MANIFEST), as the resources hold them.
        self.manifests: list[bytes] = []
        resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
        for kind in resources.entries if resources else []:
            if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
                for name in kind.directory.entries:
                    for language in name.directory.entries:
                        data = language.data.struct
                        self.manifests.append(pe.get_data(data.OffsetToData, data.Size))
        pe.close()

    @property
    def execution_levels(self) -> list[str]:
        """The levels that the manifests ask Windows to run the program at."""
        levels = []
        for manifest in self.manifests:
            for element in ElementTree.fromstring(manifest).iter():
                if element.tag.rpartition("}")[2] == "requestedExecutionLevel":
                    levels.append(element.get("level", ""))
        return levels


def check_static(program: Path | str) -> list[str]:
    return Elf(program).static_problems()


def main(words: list[str]) -> int:
    """Runs the command of the command line."""
    parser = argparse.ArgumentParser(prog="tools/binaries", description=__doc__.split("\n\n", maxsplit=1)[0])
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser("ready", help="succeeds where this can run, for the build to ask first")
    check = commands.add_parser("check-static", help="fails, and removes PROGRAM, where a program linked static "
                                "asks for a loader or a shared library")
    check.add_argument("program", type=Path, metavar="PROGRAM")
    arguments = parser.parse_args(words)
    if arguments.command == "ready":
        return 0
    program = arguments.program
    problems = check_static(program)
    if problems:
        program.unlink()
        print(f"{program} was linked static, but it {' and '.join(problems)}. It has been removed.",
              file=sys.stderr)
        return 1
    return 0
