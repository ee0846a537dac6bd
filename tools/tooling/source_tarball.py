# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The source tarball: made by git archive from a commit, the commit that
its header names (git get-tar-commit-id reads the same), its files unpacked
where nothing in it can reach outside its folder, and the files of a tree
that differ from it.

It holds one folder, with folders, files and symbolic links in it. Reading it
refuses any other kind of member, a name that is absolute, climbs out with
.. or lies outside that folder, a member beneath a symbolic link, and more
members or bytes than a source of this project comes near; unpacking also
refuses a link that resolves outside the folder once every link is made.
Files are written readable by all, executable where the tarball says so, and
owned by whoever unpacks them.
"""

from __future__ import annotations

import os
import re
import shutil
import tarfile
from pathlib import Path, PurePosixPath
from typing import IO

from .commands import fail, pipe, shown

# Far more than the source holds (some 200 files, 1 MB), and far less than
# would fill a disk.
MAX_MEMBERS = 10_000
MAX_BYTES = 64 * 1024 * 1024


def make(clone: Path, revision: str, top: str, destination: Path) -> None:
    """The source tarball of a commit (the revision) of a clone, as the release
    has it: the commit's files in one folder, as git archive writes them,
    dated from the commit and with its id in the header, the same bytes from
    any clone. The
    options keep the user's git configuration out: permissions as committed,
    less the write permissions of others, and line ends as committed."""
    pipe(["git", "-C", str(clone), "-c", "tar.umask=022", "-c", "core.autocrlf=false", "archive", "--format=tar",
          f"--prefix={top}/", revision], ["gzip", "-9n"], destination)


def commit(tarball: Path) -> str:
    """The commit that git archive wrote into the tarball's header, as a
    pax comment."""
    try:
        with tarfile.open(tarball) as archive:
            found = (archive.pax_headers or {}).get("comment", "")
    except (OSError, tarfile.TarError) as error:
        fail(f"{shown(str(tarball))} does not read as a tarball: {shown(str(error))}")
    if not re.fullmatch(r"[0-9a-f]{40}|[0-9a-f]{64}", found):
        fail(f"{shown(str(tarball))} names no commit in its header: git archive did not write it")
    return found


def _data(archive: tarfile.TarFile, member: tarfile.TarInfo) -> IO[bytes]:
    """The bytes of a plain file of a tarball."""
    data = archive.extractfile(member)
    if data is None:
        fail(f"{shown(member.name)} of the tarball holds no data")
    return data


def _members(archive: tarfile.TarFile, tarball: Path, top: str) -> list[tuple[tarfile.TarInfo, tuple[str, ...]]]:
    """Each member with the parts of its name below the top folder, once
    every name is seen to stay inside that folder."""
    members: list[tuple[tarfile.TarInfo, tuple[str, ...]]] = []
    size = 0
    for member in archive:
        parts = PurePosixPath(member.name).parts
        # An absolute name's first part is "/".
        if ".." in parts or parts[:1] != (top,):
            fail(f"{shown(str(tarball))} holds {shown(member.name)}, which is not inside {top}/")
        if not (member.isdir() or member.isreg() or member.issym()):
            fail(f"{shown(str(tarball))} holds {shown(member.name)}, which is no file, folder or symbolic link")
        size += member.size
        if len(members) == MAX_MEMBERS or size > MAX_BYTES:
            fail(f"{shown(str(tarball))} holds more than {MAX_MEMBERS} members or {MAX_BYTES // 1024 // 1024} MiB, "
                 "which no source of this project comes near")
        members.append((member, parts[1:]))
    links = {parts for member, parts in members if member.issym()}
    for member, parts in members:
        if any(parts[:length] in links for length in range(1, len(parts))):
            fail(f"{shown(str(tarball))} holds {shown(member.name)} beneath a symbolic link")
    return members


def _mode(member: tarfile.TarInfo) -> int:
    return 0o755 if member.mode & 0o111 else 0o644


def unpack(tarball: Path, folder: Path, top: str) -> Path:
    """Unpacks the tarball, whose one folder is top, into a folder, and
    returns the unpacked folder. The links are made last, so that nothing is
    written through one."""
    root = folder / top
    try:
        with tarfile.open(tarball) as archive:
            members = _members(archive, tarball, top)
            root.mkdir(parents=True)
            for member, parts in members:
                path = root.joinpath(*parts)
                if member.isdir():
                    path.mkdir(parents=True, exist_ok=True)
                elif member.isreg():
                    path.parent.mkdir(parents=True, exist_ok=True)
                    with _data(archive, member) as data, path.open("xb") as file:
                        shutil.copyfileobj(data, file)
                    path.chmod(_mode(member))
            links = [(member, root.joinpath(*parts)) for member, parts in members if member.issym()]
            for member, path in links:
                path.parent.mkdir(parents=True, exist_ok=True)
                os.symlink(member.linkname, path)
    except (OSError, tarfile.TarError) as error:
        fail(f"{shown(str(tarball))} does not unpack: {shown(str(error))}")
    real_root = root.resolve()
    for member, path in links:
        if not path.resolve().is_relative_to(real_root):
            fail(f"{shown(str(tarball))} holds {shown(member.name)}, a link to {shown(member.linkname)}, "
                 f"outside {top}/")
    return root


def differences(tarball: Path, tree: Path, top: str) -> list[str]:
    """The files of the tarball that a tree lacks or holds otherwise, in
    content, in being executable or in where a link points, as git diff says
    it of a clone; what the tarball does not hold is not looked at."""
    found = []
    try:
        with tarfile.open(tarball) as archive:
            for member, parts in _members(archive, tarball, top):
                path = tree.joinpath(*parts)
                if member.isreg():
                    same = (path.is_file() and not path.is_symlink()
                            and _mode(member) == (0o755 if path.stat().st_mode & 0o111 else 0o644)
                            and path.read_bytes() == _data(archive, member).read())
                elif member.issym():
                    same = path.is_symlink() and os.readlink(path) == member.linkname
                else:
                    same = path.is_dir() and not path.is_symlink()
                if not same:
                    found.append("/".join(parts) or ".")
    except (OSError, tarfile.TarError) as error:
        fail(f"{shown(str(tarball))} does not read: {shown(str(error))}")
    return found
