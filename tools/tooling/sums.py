# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""SHA256SUMS, the checksums of a release's files, as sha256sum writes them
and `sha256sum --check --strict` reads them: each line a SHA-256, two
spaces and a file name, in C's order of the names. The one reader and writer
of them, for the release, its checks and the check of a download, which
reads it as text from outside."""

from __future__ import annotations

import hashlib
import re
from collections.abc import Iterable
from pathlib import Path

from .commands import fail, shown
from .download import chunks, plain_file

NAME = "SHA256SUMS"
# More than a buildinfo or a SHA256SUMS of this project comes near.
MAX_DOCUMENT = 1024 * 1024
SHA256 = re.compile(r"[0-9a-f]{64}")


def sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as file:
        while chunk := file.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def read_document(path: Path) -> str:
    """A small text file, which may come from a download: it must be a plain
    file, not a link, and UTF-8."""
    what = f"a {path.name} of this project comes near"
    with plain_file(path, MAX_DOCUMENT, what) as file:
        content = b"".join(chunks(file, MAX_DOCUMENT, path, what))
    try:
        return content.decode("utf-8")
    except UnicodeDecodeError:
        fail(f"{shown(str(path))} is not UTF-8 text")


def read(path: Path, names: Iterable[str] | None) -> dict[str, str]:
    """The SHA-256 of each file that a SHA256SUMS lists, by name, in its
    order; each name must be one of NAMES, where they are given, and listed
    once."""
    allowed = None if names is None else set(names)
    where = shown(str(path))
    sums: dict[str, str] = {}
    for number, line in enumerate(read_document(path).removesuffix("\n").split("\n"), 1):
        digest, separator, name = line.partition("  ")
        if not separator or not SHA256.fullmatch(digest) or not name:
            fail(f"{where}:{number}: not a SHA-256 and a file name: {shown(line)}")
        if allowed is not None and name not in allowed:
            fail(f"{where}:{number}: {shown(name)} is no file of this release")
        if name in sums:
            fail(f"{where}:{number}: {shown(name)} is listed twice")
        sums[name] = digest
    if not sums:
        fail(f"{where} lists no file")
    return sums


def write(folder: Path, names: Iterable[str]) -> dict[str, str]:
    """Writes the SHA256SUMS of the files of a folder that are named, and
    returns their sums by name, in the order written."""
    sums = {name: sha256(folder / name) for name in sorted(names)}
    (folder / NAME).write_text("".join(f"{digest}  {name}\n" for name, digest in sums.items()), encoding="utf-8")
    return sums
