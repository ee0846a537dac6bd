# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Checks a downloaded release by making again what was downloaded, from
this tree, and says which of its files come out the same.

usage: tools/verify-release [--all] [--verbose] DIR
  DIR is the folder of the download: SHA256SUMS and the release's buildinfo
  at least, and any of its other files.
  --all makes every target, whatever was downloaded.
  --verbose shows all that the fresh root prints, not only its steps.

This tree is what the check trusts, and must be one you trust: a clone of
the project checked out at the release's commit, or the tree of the
release's source tarball, unpacked once its line in a SHA256SUMS that you
trust was checked. The release is this tree's version, and its files are
those that this tree's targets make.

The download is read as data only: nothing of it runs, and nothing of it is
unpacked. Each file of it that is used is read once, into a copy in a folder
that only this user can write, and used from there (tooling/download.py):
one that is no plain file, or larger than the buildinfo says it is (1 MiB
for SHA256SUMS, the buildinfo and the SBOM), is refused. Before anything is
made, it stops when SHA256SUMS names a file that is no file of this release,
when the download holds a file named as one of any release of the project
that SHA256SUMS does not list (other files it names as ignored), when the
buildinfo is not that of this tree's release (its version, its commit, the
Debian release and architecture that make it, a SOURCE_DATE_EPOCH and exact
package versions, each in its form), when a downloaded file is not as
SHA256SUMS lists it, or when the source tarball is not this tree's: in a
clone, the one that git archive makes of the commit, compared byte for byte;
in the tree of a source tarball, that tarball.

Then it makes again the targets that make the downloaded files, and no
others (every one with --all, or where every file was downloaded), in a
throwaway root of the Debian release that makes the release
(tools/in-fresh-debian: made without superuser rights, in a user
namespace), with the packages that those targets need
(tools/install-deps --exact release-PRESET) in the buildinfo's versions
where the archive still has them (it says which it has not), and no other:
a package that the buildinfo names beyond those of every target (of
tools/install-deps release, which made the release) and the root's own stops
it before anything but python3, which reads the targets, is installed; as a
normal user there, from the source tarball, with the buildinfo's
SOURCE_DATE_EPOCH. It names each file that SHA256SUMS lists as matching,
differing or not downloaded and not made, and compares the SBOM byte for
byte where every target was made and the SBOM downloaded. Where any file
differs, it names the packages that the root had in other versions than the
buildinfo names, and keeps the files made, to compare with diffoscope. Its
last line names the files it vouches for.

Exits 0 only when every file made and downloaded matches, and no downloaded
file changed while it was checked. Runs as any user of a Debian amd64 with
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
import tempfile
from pathlib import Path

from debian import deb822

from . import install_deps, musl, project, source_tarball, sums as checksums, targets, toolchain
from .commands import call, fail, say, shown
from .download import Download
from .project import Package
from .sums import MAX_DOCUMENT, read_document, sha256

TOOL = "verify-release"
SHA256 = checksums.SHA256.pattern
COMMIT = r"[0-9a-f]{40}|[0-9a-f]{64}"
# How large SHA256SUMS, the buildinfo and the SBOM may be, for a message.
DOCUMENT = "a {} of this project comes near"
# A Debian package's name, with an architecture, and an exact version of it,
# as a buildinfo gives them: one architecture, not a wildcard (linux-any,
# any) that apt would take for another package or none, and no list of
# architectures, alternative or version range, which apt would choose in.
RELATION = re.compile(r"([a-z0-9][a-z0-9+.-]*)(?::(?!(?:any|all|native) )([a-z0-9]+))? \(= ([0-9][0-9A-Za-z.+~:-]*)\)")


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


def release_names(version: str) -> set[str]:
    """The files of the release of this tree's targets, those that
    SHA256SUMS lists."""
    return {dataclasses.replace(package, version=version).file_name for package in targets.release_packages()}


def trusted_tree(scratch: Path, version: str, downloaded: Path | None) -> Trusted:
    """This tree's commit, and its source tarball in the scratch folder:
    made anew in a clone, or in the tree of a source tarball the downloaded
    one's copy, once the tree is seen to be its."""
    source = scratch / Package("source", "-", version).file_name
    if (project.ROOT / ".git").exists():
        head = call(["git", "-C", str(project.ROOT), "rev-parse", "--verify", "HEAD^{commit}"],
                    stdout="captured", stderr="captured", check=False)
        if head.status != 0:
            fail(f"git finds no commit checked out in {project.ROOT}")
        changed = call(["git", "-C", str(project.ROOT), "status", "--porcelain", "--untracked-files=no"],
                       stdout="captured", stderr="captured", check=False)
        if changed.status != 0 or changed.stdout:
            fail(f"{project.ROOT} has changes that are not committed: the check trusts its commit alone")
        commit = head.output.strip()
        source_tarball.make(project.ROOT, commit, source.name.removesuffix(".tar.gz"), source)
        say(f"this tree: a clone at {commit}, {project.NAME} {version}; its source tarball made anew")
        return Trusted(version, commit, source, made=True)
    if downloaded is None:
        fail(f"this tree is no clone, so it must be that of {source.name}, and the download holds no such file")
    source = downloaded
    stem = source.name.removesuffix(".tar.gz")
    differ = source_tarball.differences(source, project.ROOT, stem)
    if differ:
        fail(f"this tree is no clone, and is not the tree of {source.name}: "
             f"{' '.join(shown(name) for name in differ[:10])}{' ...' if len(differ) > 10 else ''} differ")
    commit = source_tarball.commit(source)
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
        key = f"{package}:{arch}" if arch else package
        if key in found:
            fail(f"the buildinfo's {name} names {key} twice")
        found[key] = version
    return found


@dataclasses.dataclass(frozen=True)
class BuildInfo:
    """The fields of the buildinfo that the check uses, each in its form."""

    commit: str
    epoch: str
    installed: dict[str, str]
    # The size of each file that SHA256SUMS lists, by name.
    sizes: dict[str, int]
    # The Debian source packages that the release built (musl, for an
    # architecture that Debian has no musl-dev of), by NAME:ARCH.
    built: dict[str, str] = dataclasses.field(default_factory=dict)

    def source_versions(self) -> dict[str, str]:
        """The version of each source package that the release built, which
        the rebuild builds again; one version of a source for all its
        architectures, as the release builds it."""
        versions: dict[str, str] = {}
        for key, version in self.built.items():
            name = key.split(":")[0]
            if versions.setdefault(name, version) != version:
                fail(f"the buildinfo's Built-Source-Depends names {name} in two versions")
        return versions

    def agrees(self, trusted: Trusted) -> None:
        """Stops the check where the release is of another commit than this
        tree."""
        if self.commit != trusted.commit:
            fail(f"the buildinfo's Commit is {self.commit}, and this tree's is {trusted.commit}: "
                 "check it with a tree of the release's commit")


def read_buildinfo(path: Path, version: str, sums: dict[str, str]) -> BuildInfo:
    """The downloaded buildinfo, once each field that the check uses is of
    its form and agrees with this tree's version and SHA256SUMS."""
    # Each field as its text, which the check reads in its own forms.
    fields = deb822.Deb822(read_document(path))
    field(fields, "Source", re.escape(project.NAME))
    if fields.get("Version") != version:
        fail(f"the buildinfo's Version is {shown(fields.get('Version', ''))}, and this tree's is "
             f"{version}: check it with a tree of that release")
    commit = fields.get("Commit", "")
    if commit.endswith("-dirty") and re.fullmatch(COMMIT, commit.removesuffix("-dirty")):
        fail(f"the release was made from files that differ from its commit, {commit}: it cannot be made again")
    field(fields, "Commit", COMMIT)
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
    sizes = {}
    files = release_names(version)
    for line in fields.get("Checksums-Sha256", "").strip().split("\n"):
        entry = re.fullmatch(rf"\s*({SHA256}) ([0-9]{{1,12}}) (.+)", line)
        if not entry or entry.group(3) not in files:
            fail(f"the buildinfo's Checksums-Sha256 holds what is no file of this release: {shown(line)}")
        listed[entry.group(3)] = entry.group(1)
        sizes[entry.group(3)] = int(entry.group(2))
    if listed != sums:
        names = sorted(name for name in set(listed) | set(sums) if listed.get(name) != sums.get(name))
        fail(f"SHA256SUMS and the buildinfo list other checksums of {' '.join(map(shown, names))}: "
             "they are not of one release")
    installed = relations(fields, "Installed-Build-Depends")
    if not installed:
        fail("the buildinfo names no Installed-Build-Depends")
    relations(fields, "Downloaded-Build-Depends")
    built = relations(fields, "Built-Source-Depends")
    if set(key.split(":")[0] for key in built) - {musl.SOURCE_PACKAGE, *toolchain.SOURCES}:
        fail(f"the buildinfo's Built-Source-Depends names sources that the release builds none of: "
             f"{' '.join(map(shown, sorted(built)))}")
    return BuildInfo(commit, epoch.group(1), installed, sizes, built)


def downloaded_files(download: Download, version: str, sums: dict[str, str]) -> list[str]:
    """The files of the download that SHA256SUMS lists, in its order; a file
    named as one of any release of the project that it does not list stops
    the check, and any other file is said to be ignored."""
    used = {checksums.NAME, *(Package(kind, "-", version).file_name for kind in ("buildinfo", "sbom"))}
    here = []
    try:
        names = sorted(os.listdir(download.folder))
    except OSError as error:
        fail(f"cannot read the folder {shown(str(download.folder))}: {error.strerror}")
    for name in names:
        if name in sums:
            here.append(name)
        elif name not in used and targets.release_like(name):
            fail(f"{shown(str(download.folder / name))} is named as a file of a release, and SHA256SUMS does "
                 "not list it: it is no file of this release, and nothing may stand for one")
        elif name not in used:
            say(f"ignored: {shown(name)}, which is no file of a release")
    return here


def check_downloaded(copies: dict[str, Path], trusted: Trusted, sums: dict[str, str]) -> None:
    """Each downloaded file is as SHA256SUMS lists it, and the source tarball
    is this tree's."""
    for name, copy in copies.items():
        if sha256(copy) != sums[name]:
            fail(f"{shown(name)} is not as SHA256SUMS lists it")
    say(f"{len(copies)} of the {len(sums)} files that SHA256SUMS lists are downloaded, each as it lists it")
    name = trusted.source.name
    if name not in sums:
        fail(f"SHA256SUMS lists no {name}")
    # The tree of a source tarball was the downloaded one, which the loop
    # above checked; a clone's is made anew.
    if trusted.made and sums[name] != sha256(trusted.source):
        detail = ""
        if name in copies:
            differ = source_tarball.differences(copies[name], project.ROOT, name.removesuffix(".tar.gz"))
            detail = (f"; these of its files differ from the commit's: {' '.join(shown(n) for n in differ[:10])}"
                      f"{' ...' if len(differ) > 10 else ''}" if differ else "")
        say(f"DIFFERS  {name}: SHA256SUMS lists another source tarball than git archive makes of "
            f"{trusted.commit}{detail}")
        fail(f"the release's source is not its commit's: {name} differs")
    say(f"the source tarball is {'what the commit makes' if trusted.made else 'this tree'}, as SHA256SUMS lists it")


def rebuild(trusted: Trusted, buildinfo: BuildInfo, made: Path, chosen: tuple[targets.Target, ...],
            verbose: bool) -> bool:
    """Makes the release's targets that are chosen from the source tarball in
    a fresh root, into a folder; whether it was made."""
    whole = targets.every(chosen)
    purposes = " ".join(install_deps.release_purposes(chosen))
    # install-deps installs what the purposes need in the buildinfo's
    # versions, and refuses, before it installs anything, a package of the
    # buildinfo's that the root has not and that neither they nor release,
    # which made the buildinfo, bring; those of release's other targets it
    # leaves out.
    exact = [f"{package}={version}" for package, version in sorted(buildinfo.installed.items())]
    made_by = "" if whole else " --made-by release"
    prepare = f"tools/install-deps --exact {purposes}{made_by} {shlex.join(exact)}"
    # The musl and the toolchain's sources that the release built, in the
    # versions it built (the compiler's own, clang's, installed in its).
    variables = {musl.SOURCE_PACKAGE: musl.VERSION_VARIABLE, **toolchain.VERSION_VARIABLES}
    pinned = "".join(f"{variables[name]}={shlex.quote(version)} "
                     for name, version in buildinfo.source_versions().items() if name in variables)
    command = (f"{pinned}SOURCE_DATE_EPOCH={buildinfo.epoch} tools/release "
               f"--source {shlex.quote('../' + trusted.source.name)}")
    if not whole:
        command += "".join(f" --target {target.preset}" for target in chosen)
    say(f"making {'every target' if whole else ' '.join(target.preset for target in chosen)} "
        f"from {trusted.source.name} in a fresh Debian {project.RELEASE_DEBIAN[1]} root, "
        f"with SOURCE_DATE_EPOCH={buildinfo.epoch}")
    status = call([project.ROOT / "tools" / "in-fresh-debian", *(["--verbose"] if verbose else []),
                   "--suite", project.RELEASE_DEBIAN[1],
                   "--user", "builder", "--source", trusted.source, "--prepare", prepare,
                   "--into", made, command, project.DIST.relative_to(project.ROOT)], check=False).status
    if status != 0:
        say(f"the release could not be made (exit status {status})")
    return status == 0 and (made / checksums.NAME).is_file()


@dataclasses.dataclass
class Verdict:
    """What the comparison found: the files that differ, and those that the
    check vouches for."""

    differ: list[str] = dataclasses.field(default_factory=list)
    vouched: list[str] = dataclasses.field(default_factory=list)


def compare(copies: dict[str, Path], made: Path | None, version: str, sums: dict[str, str],
            whole: bool) -> Verdict:
    """Says, for each file that SHA256SUMS lists, whether the one made has
    its SHA-256, and for the SBOM whether it is the one downloaded. Where
    nothing was made, the source tarball, which was checked before, is all
    there is."""
    source = Package("source", "-", version).file_name
    again = checksums.read(made / checksums.NAME, release_names(version)) if made else {source: sums[source]}
    verdict = Verdict()
    say("the files that SHA256SUMS lists, against those made:")
    for name in sorted(set(sums) | set(again)):
        same = again.get(name) == sums.get(name)
        if name not in sums:
            label = "DIFFERS  {} (made, not in SHA256SUMS)"
        elif name in copies:
            label = "matches  {}" if same else "DIFFERS  {}" if name in again else "DIFFERS  {} (not made)"
        elif name in again:
            label = "matches  {} (made, not downloaded)" if same else "DIFFERS  {} (made, not downloaded)"
        else:
            label = "not downloaded, not made  {}"
        print(f"  {label.format(shown(name))}", flush=True)
        if name in again and not same or name in copies and name not in again:
            verdict.differ.append(name)
        elif name in copies:
            verdict.vouched.append(name)
    sbom = Package("sbom", "-", version).file_name
    if sbom in copies and made and whole:
        same = (made / sbom).is_file() and sha256(made / sbom) == sha256(copies[sbom])
        print(f"  {'matches' if same else 'DIFFERS'}  {sbom} (byte for byte: SHA256SUMS does not list it)",
              flush=True)
        (verdict.vouched if same else verdict.differ).append(sbom)
    elif sbom in copies:
        print(f"  not compared  {sbom}: only a release of every target makes it (tools/verify-release --all)",
              flush=True)
    return verdict


def other_versions(made: Path, version: str, buildinfo: BuildInfo) -> tuple[list[str], list[str]]:
    """The packages that made the release here in other versions than the
    buildinfo names, and those that the buildinfo names and were not used."""
    path = made / Package("buildinfo", "-", version).file_name
    here = relations(deb822.Deb822(read_document(path)), "Installed-Build-Depends") if path.is_file() else {}
    other = [f"{name} {here[name]} (the buildinfo's: {wanted})"
             for name, wanted in sorted(buildinfo.installed.items()) if name in here and here[name] != wanted]
    missing = [name for name in sorted(buildinfo.installed) if name not in here]
    return other, missing


def read_download(download: Download, version: str) -> tuple[dict[str, str], BuildInfo, dict[str, Path]]:
    """SHA256SUMS and the buildinfo, and a copy of each file of the download
    that the check uses, by name."""
    sums = checksums.read(download.copy(checksums.NAME, MAX_DOCUMENT, DOCUMENT.format(checksums.NAME)),
                          release_names(version))
    name = Package("buildinfo", "-", version).file_name
    buildinfo = read_buildinfo(download.copy(name, MAX_DOCUMENT, DOCUMENT.format("buildinfo")), version, sums)
    copies = {name: download.copy(name, buildinfo.sizes[name], f"the {buildinfo.sizes[name]} bytes that the "
                                  "buildinfo gives for it")
              for name in downloaded_files(download, version, sums)}
    sbom = Package("sbom", "-", version).file_name
    if download.has(sbom):
        copies[sbom] = download.copy(sbom, MAX_DOCUMENT, DOCUMENT.format("SBOM"))
    return sums, buildinfo, copies


def explain(made: Path, version: str, buildinfo: BuildInfo, whole: bool) -> None:
    """Where files differ: the packages that made them here in other
    versions than the buildinfo's, and, where every target was made, those
    that it names and were not used."""
    other, missing = other_versions(made, version, buildinfo)
    if other:
        say("the release was made here with these in other versions than the buildinfo names:\n  "
            + "\n  ".join(map(shown, other)))
    if missing and whole:
        say("the buildinfo names these, and the release made here did not use them:\n  "
            + "\n  ".join(map(shown, missing)))
    if not other and not (missing and whole):
        say("the release was made here with every package in the buildinfo's version")
    say(f"the files made are kept in {made}")


def main(words: list[str]) -> int:
    """Checks a download, as the module's words say."""
    parser = argparse.ArgumentParser(prog="tools/verify-release",
                                     description="Checks a downloaded release by making again, from this tree, "
                                                 "what was downloaded.")
    parser.add_argument("folder", type=Path, metavar="DIR", help="the folder of the download")
    parser.add_argument("--all", action="store_true", help="makes every target, whatever was downloaded")
    parser.add_argument("--verbose", action="store_true",
                        help="shows all that the fresh root prints, not only its steps (tools/in-fresh-debian)")
    arguments = parser.parse_args(words)
    folder = arguments.folder.resolve()
    if not folder.is_dir():
        fail(f"{shown(str(folder))} is not a folder")
    scratch = Path(tempfile.mkdtemp(prefix=f"{TOOL}."))
    keep = False
    try:
        version = project.project_version()
        download = Download(folder, scratch / "download")
        sums, buildinfo, copies = read_download(download, version)
        trusted = trusted_tree(scratch, version, copies.get(Package("source", "-", version).file_name))
        buildinfo.agrees(trusted)
        listed = {name: copy for name, copy in copies.items() if name in sums}
        check_downloaded(listed, trusted, sums)
        # The targets that the release was made of (some, where it was made
        # with --target), and of those the ones that make what was
        # downloaded: all of them where every file it lists was, or --all.
        released = targets.making(set(sums), version)
        chosen = released if arguments.all or set(listed) == set(sums) else targets.making(set(listed), version)
        whole = targets.every(chosen)
        made: Path | None = None
        if chosen:
            made = scratch / "made"
            if not rebuild(trusted, buildinfo, made, chosen, arguments.verbose):
                return 1
        else:
            say("the download holds no package, so nothing is made: the source tarball alone is checked")
        verdict = compare(copies, made, version, sums, whole)
        changed = download.changed()
        if changed:
            say(f"these files of the download changed while they were checked: {' '.join(map(shown, changed))}")
            verdict.differ += changed
        if not verdict.differ:
            say(f"vouches for {len(verdict.vouched)} files, each what {trusted.commit} makes: "
                f"{' '.join(map(shown, verdict.vouched))}")
            return 0
        keep = made is not None
        say(f"{len(verdict.differ)} of the files differ: {' '.join(map(shown, verdict.differ))}")
        if made is not None:
            explain(made, version, buildinfo, whole)
        say("vouches for no file")
        return 1
    finally:
        if not keep:
            shutil.rmtree(scratch)
