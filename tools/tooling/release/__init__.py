# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Configures, builds, tests and packages every release target (each a
configure preset of CMakePresets.json that lists its packages) into
build/dist/: a .deb for each Debian architecture, a .tar.gz and an .rpm of
each static program and an Arch Linux package of some, one OCI archive with
an image of each, and a .zip and an .msi for each Windows, with SHA256SUMS beside them. Stops with a message
naming the target when any step fails. The
source tarball beside them, the buildinfo that says what built them and the
SBOM that says what they hold are of the commit checked out.

usage: tools/release      (on Debian 13 amd64; tools/install-deps release)
       tools/release --source TARBALL
       tools/release --target PRESET...
  The second makes the release in a tree that was unpacked from a source
  tarball, with no git: the release's source is that tarball, and its commit
  the one that the tarball's header names (tools/verify-release runs it
  so). Both give the same bytes. The third makes those targets alone, with
  what `tools/install-deps release-PRESET` installs for each: their
  packages, the source tarball and the buildinfo, in the same bytes as the
  whole release's, and no SBOM, which describes every file.

Two runs on one commit give the same bytes, wherever the clone is, whoever
builds it and whatever the umask: each target is configured afresh, and each
package is written from its staged install (cmake --install, stripped but for
the Windows program, which is linked stripped) with its files in order of
name, owned by root, with the usual permissions, and dated from
SOURCE_DATE_EPOCH, which is the date of the changelog's latest entry unless it
is set. Debian's and RPM's tools write the packages' metadata from
packaging/control, packaging/changelog and packaging/makeincrementor.spec.
The packaging tools (dpkg-deb, tar, gzip, zip, git, rpmbuild, bsdtar, zstd,
wixl) are those that the PATH finds, so that a check of the release may run
them through wrappers.

The targets are built and tested with no network (commands.offline), where
this machine lets a user make the namespaces for it; the release says so.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import importlib.util
import os
import re
import shutil
import sys
import tempfile
from pathlib import Path

from .. import install_deps, project, source_tarball, sums as checksums, targets
from ..build_target import build_sources
from ..commands import SAY_LOCK, Failure, call, fail, offline, say
from .common import DIST, Release

# Where a release that failed leaves what it made.
FAILED = DIST.with_name("dist-failed")

# The commands that the release runs, by the Debian package that holds them:
# it looks for those of a package that the purposes of install-deps that
# make the targets chosen bring, and for those of Debian's essential
# packages and apt, which every Debian has and no purpose names.
COMMANDS = {
    "apt": ("apt-get",),
    "dash": ("sh",),
    "dpkg": ("dpkg", "dpkg-deb", "dpkg-query"),
    "gzip": ("gzip",),
    "tar": ("tar",),
    "cmake": ("cmake",),
    "dpkg-dev": ("dpkg-architecture", "dpkg-gencontrol", "dpkg-shlibdeps", "dpkg-vendor"),
    "faketime": ("faketime",),
    "git": ("git",),
    "libarchive-tools": ("bsdtar",),
    "msitools": ("msibuild",),
    "ninja-build": ("ninja",),
    "rpm": ("rpmbuild",),
    "wixl": ("wixl",),
    "zip": ("zip",),
    "zstd": ("zstd",),
}
EVERY_DEBIAN = ("apt", "dash", "dpkg", "gzip", "tar")


# The Python libraries that it reads formats with, by their Debian packages.
LIBRARIES = {"python3-debian": "debian", "python3-pyelftools": "elftools", "python3-cyclonedx-lib": "cyclonedx"}


def check_requirements(chosen: tuple[targets.Target, ...]) -> None:
    """Says, before anything is built, every command and Python library that
    is missing and what installs them: of what install-deps installs to
    make the targets chosen (what writes a kind of package only where a
    target made writes one, and the SBOM's library only where every target
    is made)."""
    purposes = install_deps.release_purposes(chosen)
    needed = {package for purpose in purposes for package in install_deps.needs(purpose, project.codename())}
    missing = [f"{command} (Debian's {package})" for package, commands in COMMANDS.items()
               if package in needed or package in EVERY_DEBIAN for command in commands
               if shutil.which(command) is None]
    missing += [package for package, library in LIBRARIES.items()
                if package in needed and importlib.util.find_spec(library) is None]
    if missing:
        fail(f"the release needs what is not installed: {', '.join(missing)}. "
             f"`sudo tools/install-deps {' '.join(purposes)}` installs it all")
    # faketime keeps the clock that it stops for the installers' tools in
    # shared memory, and says no more than "sem_open: Permission denied"
    # where it cannot.
    if "faketime" in needed and not os.access("/dev/shm", os.W_OK | os.X_OK):
        fail("the release needs a /dev/shm that it may write, as a machine has, for faketime's clock of the "
             "Windows installers: a chroot or container needs one mounted (a tmpfs) or bound from the machine's")


def source_commit() -> tuple[str, bool]:
    """The commit that the source tarball is made from, and whether the files
    that the packages are built from differ from it."""
    result = call(["git", "rev-parse", "--verify", "HEAD^{commit}"], stdout="captured", check=False)
    if result.status != 0:
        fail("the source tarball is made from git: run this in a clone")
    differs = call(["git", "diff", "--quiet", "HEAD", "--"], check=False).status
    if differs not in (0, 1):
        fail("git cannot compare the files with the commit")
    return result.output.strip(), differs == 1


def source_tarball_commit(tarball: Path) -> tuple[str, bool]:
    """In a tree that was unpacked from a source tarball: the commit that the
    tarball's header names, and whether the files differ from the
    tarball's."""
    differs = source_tarball.differences(tarball, project.ROOT, project.SOURCE.stem)
    if differs:
        say(f"files differ from {tarball}: {' '.join(differs[:10])}{' ...' if len(differs) > 10 else ''}",
            sys.stderr)
    return source_tarball.commit(tarball), bool(differs)


def arguments(words: list[str]) -> tuple[Path | None, tuple[targets.Target, ...]]:
    """The source tarball that the command line names, as a path from
    anywhere, and the targets to make, in their order."""
    parser = argparse.ArgumentParser(prog="tools/release", description="Makes the release in build/dist.")
    parser.add_argument("--source", type=Path, metavar="TARBALL",
                        help="the source tarball that this tree, which has no git, was unpacked from")
    parser.add_argument("--target", action="append", default=[], metavar="PRESET",
                        help="makes this target, of those that CMakePresets.json lists, and not every one "
                             "(may be given more than once)")
    parsed = parser.parse_args(words)
    for preset in parsed.target:
        targets.target(preset)
    chosen = tuple(target for target in targets.targets() if not parsed.target or target.preset in parsed.target)
    return (parsed.source.resolve() if parsed.source else None), chosen


def release_commit(tarball: Path | None) -> tuple[str, bool]:
    """The commit of the release's source, from the clone or from the source
    tarball that a tree with no git was unpacked from, and whether the files
    differ from it."""
    clone = (project.ROOT / ".git").exists()
    if tarball is None and not clone:
        fail("this tree is no git clone: name the source tarball that it was unpacked from "
             "(tools/release --source TARBALL)")
    if tarball is not None and clone:
        fail("--source is for a tree unpacked from a source tarball: a clone makes its own")
    if tarball is not None:
        return source_tarball_commit(tarball)
    commit, differs = source_commit()
    if differs:
        say("files differ from the commit: the source tarball is of the commit, the packages are not",
            sys.stderr)
    return commit, differs


def source_date_epoch() -> str:
    """SOURCE_DATE_EPOCH as the caller set it, or the latest changelog
    entry's date."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or str(project.timestamp(project.changelog()[0]))
    if not re.fullmatch(r"[0-9]+", epoch):
        fail(f"SOURCE_DATE_EPOCH is {epoch}, not a count of seconds")
    return epoch


def write_source(release: Release) -> None:
    """The source, for those who build from it, as git archive makes it of
    the commit (tools/tooling/source_tarball.py). A tree unpacked from a source tarball has
    that tarball as its source."""
    if release.source:
        shutil.copyfile(release.source, DIST / project.SOURCE.file_name)
        return
    source_tarball.make(project.ROOT, release.commit, project.SOURCE.stem, DIST / project.SOURCE.file_name)


def write_sums(release: Release) -> dict[str, str]:
    """SHA256SUMS of the release's files, in the order of C, and the sums by
    file name."""
    names = release.files
    unexpected = sorted(set(os.listdir(DIST)) - set(names))
    if unexpected:
        fail(f"{DIST} holds files that are no package of the release: {' '.join(unexpected)}")
    return checksums.write(DIST, names)


# What ctest says of a run, at its end.
CTEST_SUMMARY = re.compile(r"^[0-9]+% tests passed, [0-9]+ tests? failed out of ([0-9]+)$", re.MULTILINE)
CTEST_SKIPPED = re.compile(r"^\s*[0-9]+ - .* \(Skipped\)$", re.MULTILINE)


def tests_run(log: Path) -> str:
    """What a build's log says of its tests, in a few words."""
    text = log.read_text(encoding="utf-8", errors="replace")
    found = CTEST_SUMMARY.findall(text)
    if not found:
        return "tested"
    skipped = len(CTEST_SKIPPED.findall(text))
    return f"{int(found[-1]) - skipped} tests passed" + (f", {skipped} skipped" if skipped else "")


def build_target(preset: str) -> bool:
    """Configures, builds and tests a target afresh, with all it prints in a
    log in its build tree."""
    log = project.build_tree(preset) / "release.log"
    log.parent.mkdir(parents=True, exist_ok=True)
    log.write_bytes(b"")
    status = 0
    for command in targets.build_and_test(preset):
        status = call(command, stdout="logged", stderr="joined", log=log, check=False).status
        if status != 0:
            break
    if status != 0:
        lines = log.read_text(encoding="utf-8", errors="replace").splitlines()[-40:]
        with SAY_LOCK:
            print(*lines, sep="\n", file=sys.stderr)
            say(f"{preset}: failed to build or test (all of it in {log.relative_to(project.ROOT)})", sys.stderr)
        return False
    say(f"{preset}: built, {tests_run(log)}")
    return True


def build_from_sources(release: Release) -> None:
    """What targets build from Debian's sources, musl or a toolchain, before
    anything is built without the network that fetches the sources: each
    musl and toolchain at once, for each has single-threaded steps that
    leave processors to spare, and the targets of one in turn."""
    groups: dict[str, list[targets.Target]] = {}
    for target in release.targets:
        if target.musl_root or target.built_toolchain:
            groups.setdefault(str(target.musl_root or target.built_toolchain), []).append(target)

    def build_group(group: list[targets.Target]) -> None:
        for target in group:
            try:
                build_sources(target)
            except Failure as failure:
                raise Failure(f"{target.preset}: {failure}") from None

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(groups))) as pool:
        builds = [pool.submit(build_group, group) for group in groups.values()]
    for built in builds:
        built.result()


def build_targets(release: Release) -> None:
    """The targets build independently of each other: as many at a time as
    there are processors."""
    presets = [target.preset for target in release.targets]
    network = ("with no network" if offline() else
               "with this machine's network, for it lets no user make a network namespace of their own")
    say(f"building and testing {len(presets)} targets, {len(os.sched_getaffinity(0))} at a time, {network}")
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        built = list(pool.map(build_target, presets))
    failed = sorted(preset for preset, ok in zip(presets, built) if not ok)
    if failed:
        fail(f"these targets failed: {' '.join(failed)}")


def write_packages(release: Release) -> None:
    """Each target's packages, in the targets' order."""
    # Once main has checked the requirements.
    from .writers import PACKAGES, SHARED  # pylint: disable=import-outside-toplevel
    for target in release.targets:
        for package in target.packages:
            say(f"{target.preset}: {package.kind} package for {package.arch}")
            try:
                PACKAGES[package.kind](release, target, package)
            except (Failure, OSError) as failure:
                raise Failure(f"{target.preset}: {failure}") from None
    # A writer whose packages share one file (oci's) writes it once all are
    # in, and only where every target that has one is made.
    files = set(release.files)
    for kind in sorted({package.kind for target in release.targets for package in target.packages
                        if package.file_name in files}):
        if kind in SHARED:
            say(f"{kind}: the file of every target's package")
            SHARED[kind](release)


def check_debian_release() -> None:
    """The release is made on one Debian release, whose compilers and C
    libraries are in every package: on another, none of it is made."""
    number, suite = project.RELEASE_DEBIAN
    if project.codename() != suite:
        fail(f"the release is made on Debian {number} ({suite}), and this is Debian {project.debian_release()}: "
             f"`tools/in-fresh-debian 'tools/install-deps release && tools/release' build/dist` "
             f"makes it in a fresh Debian {number} root and copies build/dist here")


def main(words: list[str]) -> int:
    """Makes the release, as the module's words say."""
    tarball, chosen = arguments(words)
    # Whatever the caller's umask, every file written is readable by all.
    os.umask(0o022)
    os.chdir(project.ROOT)
    check_debian_release()
    check_requirements(chosen)
    if project.build_architecture() != "amd64":
        fail("the test preset builds this machine's .deb, so this must be Debian amd64")
    # The changelog reads, before anything is built.
    project.project_version()
    # Packages built from files that differ from the commit are said to be,
    # as git describe --dirty says it.
    commit, differs = release_commit(tarball)
    epoch = source_date_epoch()
    os.environ["SOURCE_DATE_EPOCH"] = epoch
    for folder in (DIST, FAILED):
        if folder.exists():
            shutil.rmtree(folder)
    DIST.mkdir(parents=True)
    try:
        make(tarball, chosen, commit, differs, epoch)
    except Failure as failure:
        raise Failure(f"{failure}. {keep_failed(chosen)}") from None
    except BaseException:
        keep_failed(chosen)
        raise
    say(f"wrote {DIST}:")
    sys.stdout.write((DIST / checksums.NAME).read_text(encoding="utf-8"))
    return 0


def keep_failed(chosen: tuple[targets.Target, ...]) -> str:
    """Where a release failed, what it made goes to a folder whose name says
    so, with the log of each target's build, and no build/dist is left to be
    taken for a release; what to say of it."""
    DIST.rename(FAILED)
    for target in chosen:
        log = project.build_tree(target.preset) / "release.log"
        if log.is_file():
            (FAILED / "logs").mkdir(exist_ok=True)
            shutil.copyfile(log, FAILED / "logs" / f"{target.preset}.log")
    return f"No release was made: what was made is in {FAILED.relative_to(project.ROOT)}, with the builds' logs"


def make(tarball: Path | None, chosen: tuple[targets.Target, ...], commit: str, differs: bool, epoch: str) -> None:
    """Builds the targets chosen and writes their packages, the source
    tarball, SHA256SUMS, the buildinfo and, of every target, the SBOM."""
    with tempfile.TemporaryDirectory() as work:
        release = Release(Path(work), int(epoch), commit, f"{commit}-dirty" if differs else commit, tarball,
                          chosen)
        if not release.whole:
            say(f"making {len(chosen)} of the {len(targets.targets())} targets: "
                f"{' '.join(target.preset for target in chosen)}")
        build_from_sources(release)
        build_targets(release)
        write_packages(release)
        say("source tarball")
        write_source(release)
        sums = write_sums(release)
        say("buildinfo")
        # Once main has checked the requirements; the SBOM's library only
        # where every target is made.
        from .writers import BUILDINFO  # pylint: disable=import-outside-toplevel
        BUILDINFO(release, sums)
        if release.whole:
            say("SBOM")
            from .. import sbom  # pylint: disable=import-outside-toplevel
            sbom.write(DIST, release.epoch, release.commit)
