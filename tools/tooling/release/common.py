# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""What the steps of a release share: the release itself, and
the staging of a build's install with canonical modes and dates."""

from __future__ import annotations

import dataclasses
import os
import shutil
from collections.abc import Iterable, Iterator
from pathlib import Path

from .. import installed, project, targets as targets_
from ..commands import call, fail, with_environment

DIST = project.DIST


@dataclasses.dataclass(frozen=True)
class Release:
    """What every step of one release shares."""

    work: Path
    epoch: int
    commit: str
    built_from: str
    # The source tarball that the tree was unpacked from, where it has no git.
    source: Path | None = None
    # The targets made: every one, or those that a check of some of the
    # release's files makes again.
    targets: tuple[targets_.Target, ...] = dataclasses.field(default_factory=targets_.targets)

    @property
    def whole(self) -> bool:
        """Whether every target is made, and so every file of the release."""
        return targets_.every(self.targets)

    @property
    def files(self) -> list[str]:
        """The files that SHA256SUMS lists, in the order of C."""
        return targets_.files_of(self.targets)


def files_under(folder: Path) -> Iterator[Path]:
    """The folder and everything in it, without following a link."""
    yield folder
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            yield Path(parent, name)


def set_modes(folder: Path) -> None:
    """The usual permissions, readable by all (chmod -R u=rwX,go=rX)."""
    for path in files_under(folder):
        if path.is_symlink():
            continue
        mode = path.stat().st_mode
        if path.is_dir():
            path.chmod(0o755 | (mode & 0o6000))
        else:
            path.chmod(0o755 if mode & 0o111 else 0o644)


def set_dates(paths: Iterable[Path], epoch: int) -> None:
    for path in paths:
        os.utime(path, (epoch, epoch), follow_symlinks=False)


def stage(release: Release, preset: str, prefix: str, folder: Path, *options: str) -> installed.Installed:
    """Stages the install of a preset's build in a folder, at a prefix, with
    canonical permissions and dates, and says what it installed; the options
    go to cmake --install."""
    if folder.exists():
        shutil.rmtree(folder)
    call(["cmake", "--install", project.build_tree(preset), "--prefix", prefix, *options],
         env=with_environment(DESTDIR=str(folder)), stdout="discarded")
    set_modes(folder)
    set_dates(files_under(folder), release.epoch)
    return installed.read(project.build_tree(preset) / installed.MANIFEST, prefix)


def tar_command(epoch: int) -> list[str]:
    """tar, told to archive the same bytes from every build: its files in
    order of name, owned by root, dated from the epoch."""
    return ["tar", "--sort=name", "--format=gnu", "--owner=0", "--group=0", "--numeric-owner", f"--mtime=@{epoch}"]


def refuse_loader(program: Path) -> None:
    """A static program asks for nothing: a link that quietly made a dynamic
    program still runs where the build ran, which has the loader, and
    nowhere else."""
    # binaries reads ELF with pyelftools, which tools/release makes sure of
    # before it imports a writer: the release's own steps import this module
    # before that.
    from .. import binaries  # pylint: disable=import-outside-toplevel
    problems = binaries.Elf(program).static_problems()
    if problems:
        fail(f"the static program {' and '.join(problems)}")
