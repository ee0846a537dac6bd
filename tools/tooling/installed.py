# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What `cmake --install` put in a prefix, by each file's role, from the
manifest that it writes in the build tree: cmake/install-rules.cmake says
where each file goes, and the packages take the paths from here rather
than say them again."""

from __future__ import annotations

import dataclasses
import re
from collections.abc import Iterable
from pathlib import Path, PurePosixPath

from . import project
from .commands import fail

MANIFEST = "install_manifest.txt"
# The documents that are the package's licence, and the notices of what a
# static program links, by the names that the install gives them.
LICENCES = ("copyright", "LICENSE.txt")
NOTICES = ("THIRD-PARTY-NOTICES", "THIRD-PARTY-NOTICES.txt")
MANUAL_PAGE = re.compile(re.escape(project.PROGRAM) + r"\.[1-9]\.gz")


@dataclasses.dataclass(frozen=True)
class Installed:
    """The installed files, each as a path relative to the prefix."""

    program: PurePosixPath
    manual: PurePosixPath | None
    licences: tuple[PurePosixPath, ...]
    notices: PurePosixPath | None
    documents: tuple[PurePosixPath, ...]

    @classmethod
    def of(cls, paths: Iterable[str]) -> Installed:
        """The roles of the files at these paths, relative to the prefix."""
        programs: list[PurePosixPath] = []
        manuals: list[PurePosixPath] = []
        licences: list[PurePosixPath] = []
        notices: list[PurePosixPath] = []
        documents: list[PurePosixPath] = []
        for path in sorted(PurePosixPath(path) for path in paths):
            if path.is_absolute() or ".." in path.parts or not path.parts:
                fail(f"the install puts a file outside its prefix: {path!r}")
            if path.name in (project.PROGRAM, f"{project.PROGRAM}.exe"):
                programs.append(path)
            elif MANUAL_PAGE.fullmatch(path.name):
                manuals.append(path)
            elif path.name in LICENCES:
                licences.append(path)
            elif path.name in NOTICES:
                notices.append(path)
            else:
                documents.append(path)
        if len(programs) != 1 or len(manuals) > 1 or len(notices) > 1:
            fail(f"the install has {len(programs)} programs, {len(manuals)} manual pages and "
                 f"{len(notices)} files of notices, where it has one program and at most one of each other")
        return cls(programs[0], manuals[0] if manuals else None, tuple(licences),
                   notices[0] if notices else None, tuple(documents))

    @property
    def files(self) -> tuple[PurePosixPath, ...]:
        """Every installed file, in order of path."""
        return tuple(sorted([self.program, *([self.manual] if self.manual else []), *self.licences,
                             *([self.notices] if self.notices else []), *self.documents]))


def read(manifest: Path, prefix: str) -> Installed:
    """The files of a manifest that an install at a prefix wrote, which names
    each file with its path there (without the DESTDIR that staged it)."""
    paths: list[str] = []
    for line in manifest.read_text(encoding="utf-8").splitlines():
        path = PurePosixPath(line)
        if not path.is_relative_to(prefix):
            fail(f"{manifest} lists a file outside {prefix}: {line!r}")
        paths.append(path.relative_to(prefix).as_posix())
    return Installed.of(paths)
