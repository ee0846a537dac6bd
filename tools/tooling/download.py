# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The files of a download, as the check of a release reads them: each is
read once, into a copy in a folder that only this user can write, and used
from there alone, so that what was checked is what is used. A file is
refused before it is read when it is not a plain file (a link, a folder, a
FIFO or a device, which could hang the read or answer differently each time)
or is larger than its limit, and while it is read when it grows past it or
is replaced. Whether the download's files were changed after they were read
is asked once the check is done."""

from __future__ import annotations

import os
import stat
from collections.abc import Iterator
from pathlib import Path
from typing import BinaryIO

from .commands import fail, shown

# What identifies a file's contents as they were read: the same file, of the
# same size, written and changed no later.
Identity = tuple[int, int, int, int, int]


def identity(info: os.stat_result) -> Identity:
    return info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns, info.st_ctime_ns


def plain_file(path: Path, limit: int, what: str) -> BinaryIO:
    """A plain file of at most LIMIT bytes, opened to read: not a link, and
    not a FIFO or a device, whose read could hang or differ each time. WHAT
    says how large it may be, for a message."""
    try:
        info = path.lstat()
    except FileNotFoundError:
        fail(f"the download holds no {shown(path.name)}")
    except OSError as error:
        fail(f"cannot read {shown(str(path))}: {error.strerror}")
    if not stat.S_ISREG(info.st_mode):
        fail(f"{shown(str(path))} is no plain file")
    if info.st_size > limit:
        fail(f"{shown(str(path))} is larger than {what}")
    try:
        # No wait for a writer, should it have become a FIFO since.
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        fail(f"cannot read {shown(str(path))}: {error.strerror}")
    opened = os.fstat(descriptor)
    if not stat.S_ISREG(opened.st_mode) or (opened.st_dev, opened.st_ino) != (info.st_dev, info.st_ino):
        os.close(descriptor)
        fail(f"{shown(str(path))} was replaced while it was read")
    return os.fdopen(descriptor, "rb")


def chunks(file: BinaryIO, limit: int, path: Path, what: str) -> Iterator[bytes]:
    """What a file holds, in pieces, and a failure where it grows past LIMIT
    bytes as it is read."""
    left = limit + 1
    while left and (chunk := file.read(min(left, 1 << 20))):
        left -= len(chunk)
        if not left:
            fail(f"{shown(str(path))} is larger than {what}")
        yield chunk


class Download:
    """A download folder, whose files are copied into a folder of copies."""

    def __init__(self, folder: Path, copies: Path) -> None:
        self.folder = folder
        self.copies = copies
        copies.mkdir(mode=0o700)
        self.read: dict[str, Identity] = {}

    def has(self, name: str) -> bool:
        return os.path.lexists(self.folder / name)

    def copy(self, name: str, limit: int, what: str) -> Path:
        """A copy of the download's file of this name, which may be at most
        LIMIT bytes: WHAT says how large it may be, for a message."""
        path = self.folder / name
        copy = self.copies / name
        with plain_file(path, limit, what) as source, copy.open("xb") as destination:
            for chunk in chunks(source, limit, path, what):
                destination.write(chunk)
            self.read[name] = identity(os.fstat(source.fileno()))
        return copy

    def changed(self) -> list[str]:
        """The files that were read and are not now as they were read."""
        found = []
        for name, then in sorted(self.read.items()):
            try:
                now = identity((self.folder / name).lstat())
            except OSError:
                now = None
            if now != then:
                found.append(name)
        return found
