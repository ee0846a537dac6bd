# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Checks a downloaded release by making it again from this tree, and says
which of its files come out the same.

usage: tools/verify-release [--verbose] DIR
  DIR is the folder of the download: SHA256SUMS and the release's buildinfo
  at least, and any of its other files.

This tree is what the check trusts, and must be one you trust: a clone of
the project checked out at the release's commit, or the tree of the
release's source tarball, unpacked once its line in a SHA256SUMS that you
trust was checked. The release is this tree's version, and its files are
those that this tree's targets make.

The download is read as data only: nothing of it runs, and nothing of it is
unpacked. Before anything is made, it stops when SHA256SUMS names a file
that is no file of this release, when the buildinfo is not that of this
tree's release (its version, its commit, the Debian release and architecture
that make it, a SOURCE_DATE_EPOCH and exact package versions, each in its
form), when a downloaded file is not as SHA256SUMS lists it, or when the
source tarball is not this tree's: in a clone, the one that git archive
makes of the commit, compared byte for byte; in the tree of a source
tarball, that tarball.

Then it makes the release in a throwaway root of the Debian release that
makes it (tools/in-fresh-debian: made without superuser rights, in a user
namespace), with the packages that the release needs in the buildinfo's
versions where the archive still has them (it says which it has not), as a
normal user there, from the source tarball, with the buildinfo's
SOURCE_DATE_EPOCH. It says, for each file that SHA256SUMS lists, whether the
one made has the same SHA-256, and whether the SBOM made is the downloaded
one, if that was downloaded. Where any file differs, it names the packages
that the root had in other versions than the buildinfo names, and keeps the
files made, to compare with diffoscope.

Exits 0 only when every file matches. Runs as any user of a Debian amd64 with
what tools/in-fresh-debian needs (`sudo tools/install-deps fresh`), and needs
no superuser rights itself. Text of the download that it shows is escaped.
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import re
import shlex
import shutil
import subprocess
import tempfile
from pathlib import Path

from debian import deb822

from . import project, sums as checksums, tarball, targets
from .commands import fail, shown
from .project import Package
from .sums import read_document, sha256

TOOL = "verify-release"
SHA256 = checksums.SHA256.pattern
COMMIT = r"[0-9a-f]{40}|[0-9a-f]{64}"
# A Debian package's name, with an architecture, and an exact version of it,
# as a buildinfo gives them.
RELATION = re.compile(r"([a-z0-9][a-z0-9+.-]*)(?::([a-z0-9-]+))? \(= ([0-9][0-9A-Za-z.+~:-]*)\)")


def say(message: str) -> None:
    print(f"{TOOL}: {message}", flush=True)


@dataclasses.dataclass(frozen=True)
class Trusted:
    """What this tree says the release is: its version, its commit, and the
    source tarball made from it, in the scratch folder."""

    version: str
    commit: str
    source: Path
    # Whether the source was made anew from the commit (a clone), or is the
    # downloaded one that this tree was unpacked from.
    made: bool

    @property
    def names(self) -> set[str]:
        """The files of the release, those that SHA256SUMS lists."""
        return {dataclasses.replace(package, version=self.version).file_name
                for package in targets.release_packages()}


def trusted_tree(scratch: Path, folder: Path) -> Trusted:
    """This tree's version and commit, and its source tarball in the scratch
    folder."""
    version = project.project_version()
    source = scratch / Package("source", "-", version).file_name
    if (project.ROOT / ".git").exists():
        head = subprocess.run(["git", "-C", str(project.ROOT), "rev-parse", "--verify", "HEAD^{commit}"],
                              capture_output=True, text=True, check=False)
        if head.returncode != 0:
            fail(f"git finds no commit checked out in {project.ROOT}")
        changed = subprocess.run(["git", "-C", str(project.ROOT), "status", "--porcelain", "--untracked-files=no"],
                                 capture_output=True, text=True, check=False)
        if changed.returncode != 0 or changed.stdout:
            fail(f"{project.ROOT} has changes that are not committed: the check trusts its commit alone")
        commit = head.stdout.strip()
        tarball.make(project.ROOT, commit, source.name.removesuffix(".tar.gz"), source)
        say(f"this tree: a clone at {commit}, {project.NAME} {version}; its source tarball made anew")
        return Trusted(version, commit, source, made=True)
    downloaded = folder / source.name
    if not downloaded.is_file() or downloaded.is_symlink():
        fail(f"this tree is no clone, so it must be that of {source.name}, and the download holds no such file")
    shutil.copyfile(downloaded, source)
    stem = source.name.removesuffix(".tar.gz")
    differ = tarball.differences(source, project.ROOT, stem)
    if differ:
        fail(f"this tree is no clone, and is not the tree of {source.name}: "
             f"{' '.join(shown(name) for name in differ[:10])}{' ...' if len(differ) > 10 else ''} differ")
    commit = tarball.commit(source)
    say(f"this tree: that of {source.name}, {project.NAME} {version} of the commit {commit}")
    return Trusted(version, commit, source, made=False)


def field(fields: deb822.Deb822, name: str, form: str) -> str:
    value = fields.get(name)
    if value is None:
        fail(f"the buildinfo has no {name}")
    if not re.fullmatch(form, value):
        fail(f"the buildinfo's {name} is not of its form: {shown(value)}")
    return str(value)


def relations(fields: deb822.Deb822, name: str) -> dict[str, str]:
    """A field of exact relations, by package (NAME or NAME:ARCH)."""
    found = {}
    for entry in fields.get(name, "").split(","):
        if not entry.strip():
            continue
        relation = RELATION.fullmatch(entry.strip())
        if not relation:
            fail(f"the buildinfo's {name} holds what is no package in an exact version: {shown(entry.strip())}")
        package, arch, version = relation.groups()
        found[f"{package}:{arch}" if arch else package] = version
    return found


@dataclasses.dataclass(frozen=True)
class BuildInfo:
    """The fields of the buildinfo that the check uses, each in its form."""

    epoch: str
    installed: dict[str, str]


def read_buildinfo(path: Path, trusted: Trusted, sums: dict[str, str]) -> BuildInfo:
    """The downloaded buildinfo, once each field that the check uses is of
    its form and agrees with this tree and SHA256SUMS."""
    # Each field as its text, which the check reads in its own forms.
    fields = deb822.Deb822(read_document(path))
    field(fields, "Source", re.escape(project.NAME))
    if fields.get("Version") != trusted.version:
        fail(f"the buildinfo's Version is {shown(fields.get('Version', ''))}, and this tree's is "
             f"{trusted.version}: check it with a tree of that release")
    commit = fields.get("Commit", "")
    if commit.endswith("-dirty") and re.fullmatch(COMMIT, commit.removesuffix("-dirty")):
        fail(f"the release was made from files that differ from its commit, {commit}: it cannot be made again")
    if field(fields, "Commit", COMMIT) != trusted.commit:
        fail(f"the buildinfo's Commit is {commit}, and this tree's is {trusted.commit}: "
             "check it with a tree of the release's commit")
    number, suite = project.RELEASE_DEBIAN
    release = field(fields, "Build-Release", r"[0-9]+(\.[0-9]+)* \([a-z]+\)")
    if not release.endswith(f"({suite})"):
        fail(f"the buildinfo says the release was made on Debian {release}; this tree's release is made on "
             f"Debian {number} ({suite})")
    field(fields, "Build-Architecture", "amd64")
    epoch = re.fullmatch(r'\s*SOURCE_DATE_EPOCH="([0-9]{1,12})"\s*', fields.get("Environment", ""))
    if not epoch:
        fail(f"the buildinfo's Environment is not one SOURCE_DATE_EPOCH: {shown(fields.get('Environment', ''))}")
    listed = {}
    for line in fields.get("Checksums-Sha256", "").strip().split("\n"):
        entry = re.fullmatch(rf"\s*({SHA256}) [0-9]+ (.+)", line)
        if not entry or entry.group(2) not in trusted.names:
            fail(f"the buildinfo's Checksums-Sha256 holds what is no file of this release: {shown(line)}")
        listed[entry.group(2)] = entry.group(1)
    if listed != sums:
        names = sorted(name for name in set(listed) | set(sums) if listed.get(name) != sums.get(name))
        fail(f"SHA256SUMS and the buildinfo list other checksums of {' '.join(names)}: they are not of one release")
    installed = relations(fields, "Installed-Build-Depends")
    if not installed:
        fail("the buildinfo names no Installed-Build-Depends")
    relations(fields, "Downloaded-Build-Depends")
    return BuildInfo(epoch.group(1), installed)


def check_downloaded(folder: Path, trusted: Trusted, sums: dict[str, str]) -> None:
    """Each downloaded file is as SHA256SUMS lists it, and the source tarball
    is this tree's."""
    here = []
    downloaded_source = trusted.source.with_name(f"downloaded-{trusted.source.name}")
    for name in sorted(sums):
        path = folder / name
        if not os.path.lexists(path):
            continue
        if path.is_symlink() or not path.is_file():
            fail(f"{path} is no plain file")
        # The source tarball is read where it cannot change while it is: a
        # copy, made here or when the tree was checked against it.
        if name == trusted.source.name:
            if trusted.made:
                shutil.copyfile(path, downloaded_source)
            path = downloaded_source if trusted.made else trusted.source
        if sha256(path) != sums[name]:
            fail(f"{folder / name} is not as SHA256SUMS lists it")
        here.append(name)
    say(f"{len(here)} of the {len(sums)} files that SHA256SUMS lists are downloaded, each as it lists it")
    name = trusted.source.name
    if name not in sums:
        fail(f"SHA256SUMS lists no {name}")
    # The tree of a source tarball was the downloaded one, which the loop
    # above checked; a clone's is made anew.
    if trusted.made and sums[name] != sha256(trusted.source):
        detail = ""
        if name in here:
            differ = tarball.differences(downloaded_source, project.ROOT, name.removesuffix(".tar.gz"))
            detail = (f"; these of its files differ from the commit's: {' '.join(shown(n) for n in differ[:10])}"
                      f"{' ...' if len(differ) > 10 else ''}" if differ else "")
        say(f"DIFFERS  {name}: SHA256SUMS lists another source tarball than git archive makes of "
            f"{trusted.commit}{detail}")
        fail(f"the release's source is not its commit's: {name} differs")
    say(f"the source tarball is {'what the commit makes' if trusted.made else 'this tree'}, as SHA256SUMS lists it")


def rebuild(trusted: Trusted, buildinfo: BuildInfo, made: Path, verbose: bool) -> bool:
    """Makes the release from the source tarball in a fresh root, into a
    folder; whether it was made."""
    exact = [f"{package}={version}" for package, version in sorted(buildinfo.installed.items())]
    prepare = f"tools/install-deps release && tools/install-deps --exact {shlex.join(exact)}"
    command = (f"SOURCE_DATE_EPOCH={buildinfo.epoch} tools/release "
               f"--source {shlex.quote('../' + trusted.source.name)}")
    say(f"making the release from {trusted.source.name} in a fresh Debian {project.RELEASE_DEBIAN[1]} root, "
        f"with SOURCE_DATE_EPOCH={buildinfo.epoch}")
    status = subprocess.run([str(project.ROOT / "tools" / "in-fresh-debian"), *(["--verbose"] if verbose else []),
                             "--suite", project.RELEASE_DEBIAN[1],
                             "--user", "builder", "--source", str(trusted.source), "--prepare", prepare,
                             "--into", str(made), command, "build/dist"],
                            stdin=subprocess.DEVNULL, check=False).returncode
    if status != 0:
        say(f"the release could not be made (exit status {status})")
    return status == 0 and (made / checksums.NAME).is_file()


def compare(folder: Path, made: Path, trusted: Trusted, sums: dict[str, str]) -> list[str]:
    """Says, file by file, whether the release made is the one downloaded,
    and returns the files that are not."""
    again = checksums.read(made / checksums.NAME, trusted.names)
    differ = []
    say(f"the files made, against {folder / checksums.NAME}:")
    for name in sorted(set(sums) | set(again)):
        same = again.get(name) == sums.get(name)
        note = "" if same or (name in again and name in sums) else \
            " (not made)" if name in sums else " (made, not in SHA256SUMS)"
        print(f"  {'matches' if same else 'DIFFERS'}  {name}{note}", flush=True)
        if not same:
            differ.append(name)
    sbom = Package("sbom", "-", trusted.version).file_name
    if os.path.lexists(folder / sbom):
        same = (folder / sbom).is_file() and not (folder / sbom).is_symlink() and (made / sbom).is_file() \
            and sha256(made / sbom) == sha256(folder / sbom)
        print(f"  {'matches' if same else 'DIFFERS'}  {sbom} (byte for byte: SHA256SUMS does not list it)",
              flush=True)
        if not same:
            differ.append(sbom)
    return differ


def other_versions(made: Path, trusted: Trusted, buildinfo: BuildInfo) -> tuple[list[str], list[str]]:
    """The packages that made the release here in other versions than the
    buildinfo names, and those that the buildinfo names and were not used."""
    path = made / Package("buildinfo", "-", trusted.version).file_name
    here = relations(deb822.Deb822(read_document(path)), "Installed-Build-Depends") if path.is_file() else {}
    other = [f"{name} {here[name]} (the buildinfo's: {version})"
             for name, version in sorted(buildinfo.installed.items()) if name in here and here[name] != version]
    missing = [name for name in sorted(buildinfo.installed) if name not in here]
    return other, missing


def main(words: list[str]) -> int:
    """Checks a download, as the module's words say."""
    parser = argparse.ArgumentParser(prog="tools/verify-release",
                                     description="Checks a downloaded release by making it again from this tree.")
    parser.add_argument("--verbose", action="store_true",
                        help="shows all that the fresh root prints, not only its steps (tools/in-fresh-debian)")
    parser.add_argument("folder", type=Path, metavar="DIR", help="the folder of the download")
    arguments = parser.parse_args(words)
    folder = arguments.folder.resolve()
    if not folder.is_dir():
        fail(f"{shown(str(folder))} is not a folder")
    scratch = Path(tempfile.mkdtemp(prefix=f"{TOOL}."))
    keep = False
    try:
        trusted = trusted_tree(scratch, folder)
        sums = checksums.read(folder / checksums.NAME, trusted.names)
        buildinfo = read_buildinfo(folder / Package("buildinfo", "-", trusted.version).file_name, trusted, sums)
        check_downloaded(folder, trusted, sums)
        made = scratch / "made"
        if not rebuild(trusted, buildinfo, made, arguments.verbose):
            return 1
        differ = compare(folder, made, trusted, sums)
        if not differ:
            say(f"every file matches: the {len(sums)} files that SHA256SUMS lists are those that "
                f"{trusted.commit} makes")
            return 0
        keep = True
        say(f"{len(differ)} of the files differ: {' '.join(differ)}")
        other, missing = other_versions(made, trusted, buildinfo)
        if other:
            say("the release was made here with these in other versions than the buildinfo names:\n  "
                + "\n  ".join(other))
        if missing:
            say("the buildinfo names these, and the release made here did not use them:\n  " + "\n  ".join(missing))
        if not other and not missing:
            say("the release was made here with every package in the buildinfo's version")
        say(f"the files made are kept in {made}")
        return 1
    finally:
        if not keep:
            shutil.rmtree(scratch)
