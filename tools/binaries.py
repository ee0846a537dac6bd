#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What the release's programs are, read from their headers with the
libraries made for the formats (python3-pyelftools for ELF), never from a
tool's words.

usage: tools/binaries.py check-static PROGRAM
       tools/binaries.py ready
  Fails, and removes PROGRAM, when a program linked static asks for a loader
  or a shared library: it would still start where the build ran, which has
  them, and nowhere else. The build runs this as a step of every static link,
  so that it stops, and stays stopped until the link is fixed. "ready"
  succeeds where this can run, for the build to ask first.
"""

from __future__ import annotations

import functools
import sys
from pathlib import Path

try:
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile
except ImportError:
    print("binaries.py: python3-pyelftools is not installed "
          "(Debian; `sudo tools/install-deps linux` installs it)", file=sys.stderr)
    sys.exit(1)


class Elf:
    """An ELF program's headers, dynamic section and sections."""

    def __init__(self, path: Path | str):
        self.path = Path(path)
        with self.path.open("rb") as file:
            elf = ELFFile(file)
            self.machine: str = elf["e_machine"]
            self.type: str = elf["e_type"]
            self.big_endian = not elf.little_endian
            self.segments = [dict(segment.header) for segment in elf.iter_segments()]
            self.interpreter = next(
                (segment.get_interp_name() for segment in elf.iter_segments()
                 if segment["p_type"] == "PT_INTERP"), None)
            self.sections = [section.name for section in elf.iter_sections()]
            self.dynamic: list[tuple[str, object]] = []
            self.dynamic_symbols: list[str] = []
            for section in elf.iter_sections():
                if isinstance(section, DynamicSection):
                    for tag in section.iter_tags():
                        value = getattr(tag, "needed", None) or getattr(tag, "rpath", None) or \
                            getattr(tag, "runpath", None) or tag.entry.d_val
                        self.dynamic.append((tag.entry.d_tag, value))
                if section["sh_type"] == "SHT_DYNSYM":
                    # A name without its version.
                    self.dynamic_symbols += [symbol.name for symbol in section.iter_symbols() if symbol.name]

    def tags(self, name: str) -> list[object]:
        return [value for tag, value in self.dynamic if tag == name]

    @property
    def needed(self) -> list[str]:
        return [str(value) for value in self.tags("DT_NEEDED")]

    def segments_of(self, kind: str) -> list[dict]:
        return [segment for segment in self.segments if segment["p_type"] == kind]

    @property
    def loaded_bytes(self) -> int:
        """The bytes that its segments load from the file, which, unlike the
        file's size, do not grow with the page size that an architecture
        aligns them to."""
        return sum(segment["p_filesz"] for segment in self.segments_of("PT_LOAD"))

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


def check_static(program: Path | str) -> list[str]:
    return Elf(program).static_problems()


def main(arguments: list[str]) -> int:
    if arguments == ["ready"]:
        return 0
    if len(arguments) != 2 or arguments[0] != "check-static":
        print(__doc__[__doc__.index("usage:"):].rstrip(), file=sys.stderr)
        return 2
    program = Path(arguments[1])
    problems = check_static(program)
    if problems:
        program.unlink()
        print(f"{program} was linked static, but it {' and '.join(problems)}. It has been removed.",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
