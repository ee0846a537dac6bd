#!/bin/sh
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
''':'
# A Python program, which sh starts, to say what to install where Debian's
# python3 is missing.
[ -x /usr/bin/python3 ] || { echo 'release.py: needs Python: `sudo apt-get install python3` installs it' >&2; exit 1; }
exec /usr/bin/python3 "$0" "$@"
'''

__doc__ = """Configures, builds, tests and packages every target that packaging/targets
lists into build/dist/: a .deb for each Debian architecture, a .tar.gz and an
.rpm of each static program, and a .zip for each Windows, with SHA256SUMS
beside them. Stops with a message naming the target when any step fails. The
source tarball beside them, the buildinfo that says what built them and the
SBOM that says what they hold are of the commit checked out.

usage: packaging/release.py      (on Debian 13 amd64; tools/install-deps release)
       packaging/release.py --source TARBALL
  The second makes the release in a tree that was unpacked from a source
  tarball, with no git: the release's source is that tarball, and its commit
  the one that the tarball's header names (packaging/verify-release runs it
  so). Both give the same bytes.

Two runs on one commit give the same bytes, wherever the clone is, whoever
builds it and whatever the umask: each target is configured afresh, and each
package is written from its staged install (cmake --install, stripped but for
the Windows program, which is linked stripped) with its files in order of
name, owned by root, with the usual permissions, and dated from
SOURCE_DATE_EPOCH, which is the date of the changelog's latest entry unless it
is set. Debian's and RPM's tools write the packages' metadata from
packaging/control, packaging/changelog and packaging/makeincrementor.spec.
The packaging tools (dpkg-deb, tar, gzip, zip, git, rpmbuild) are those that
the PATH finds, so that a check of the release may run them through wrappers.
"""

import argparse
import concurrent.futures
import dataclasses
import hashlib
import importlib.util
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The tools' own modules, without leaving compiled copies in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import project  # noqa: E402 pylint: disable=wrong-import-position
from project import Failure, describe, fail, pipe  # noqa: E402 pylint: disable=wrong-import-position
import tarball as source_tarball  # noqa: E402 pylint: disable=wrong-import-position

TOOL = "release.py"
DIST = project.ROOT / "build" / "dist"
SUMS = project.SUMS

# The commands that the release runs, and the Debian packages that hold them.
COMMANDS = {
    "apt-get": "apt",
    "cmake": "cmake",
    "dpkg": "dpkg",
    "dpkg-architecture": "dpkg-dev",
    "dpkg-deb": "dpkg",
    "dpkg-gencontrol": "dpkg-dev",
    "dpkg-query": "dpkg",
    "dpkg-shlibdeps": "dpkg-dev",
    "dpkg-vendor": "dpkg-dev",
    "git": "git",
    "gzip": "gzip",
    "ninja": "ninja-build",
    "rpmbuild": "rpm",
    "sh": "dash",
    "tar": "tar",
    "zip": "zip",
}
# The Python libraries that it reads formats with, and their Debian packages.
LIBRARIES = {"debian": "python3-debian", "elftools": "python3-pyelftools"}
if all(importlib.util.find_spec(library) for library in LIBRARIES):
    import binaries  # pylint: disable=wrong-import-position
    import sbom  # pylint: disable=wrong-import-position
    from debian import deb822  # pylint: disable=wrong-import-position

# The Debian packages that hold the libraries a glibc program of this project
# may link: the C library, and GCC's support library, which 32-bit Arm
# programs ask for.
DEB_LIBRARIES = ("libc6", "libgcc-s1")
# The release whose archive has every architecture's libraries, for a
# machine whose own archive lacks some; the .debs are for it and later.
OLDEST_DEBIAN = "bookworm"

# What the compiler driver is asked, with the link's own options, for the
# buildinfo: its compiler proper, its linker's wrapper, the C library's start
# files and the compiler's runtime.
DRIVER_QUERIES = ("-print-prog-name=cc1plus", "-print-prog-name=collect2",
                  "-print-file-name=crt1.o", "-print-libgcc-file-name")
# The CMake cache's tools that a build runs, beside those of its commands.
CACHE_TOOLS = re.compile(r"^CMAKE_(?:STRIP|OBJCOPY|COMMAND|MAKE_PROGRAM):[A-Z]*=(.*)$", re.MULTILINE)

DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")

_say_lock = threading.Lock()


@dataclasses.dataclass(frozen=True)
class Release:
    """What every step of one release shares."""

    work: Path
    epoch: int
    commit: str
    built_from: str
    # The source tarball that the tree was unpacked from, where it has no git.
    source: Path | None = None


def say(message: str, stream=None) -> None:
    with _say_lock:
        print(f"{TOOL}: {message}", file=stream or sys.stdout, flush=True)


def run(command: list[str], **options) -> None:
    """Runs a command, or fails naming it."""
    status = subprocess.run(command, check=False, **options).returncode
    if status != 0:
        fail(f"{describe(command)} failed (exit status {status})")


def output(command: list[str], **options) -> str:
    """What a command prints on standard output, or a failure naming it."""
    result = subprocess.run(command, check=False, stdout=subprocess.PIPE, text=True, **options)
    if result.returncode != 0:
        fail(f"{describe(command)} failed (exit status {result.returncode})")
    return result.stdout


def with_environment(**values: str) -> dict[str, str]:
    return {**os.environ, **values}


def check_requirements() -> None:
    """Says, before anything is built, every command and Python library that
    is missing and what installs them."""
    missing = [f"{command} (Debian's {package})" for command, package in COMMANDS.items()
               if shutil.which(command) is None]
    missing += [package for library, package in LIBRARIES.items()
                if importlib.util.find_spec(library) is None]
    if missing:
        fail(f"the release needs what is not installed: {', '.join(missing)}. "
             "`sudo tools/install-deps release` installs it all")


def source_commit() -> tuple[str, bool]:
    """The commit that the source tarball is made from, and whether the files
    that the packages are built from differ from it."""
    result = subprocess.run(["git", "rev-parse", "--verify", "HEAD^{commit}"],
                            check=False, stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        fail("the source tarball is made from git: run this in a clone")
    differs = subprocess.run(["git", "diff", "--quiet", "HEAD", "--"], check=False).returncode
    if differs not in (0, 1):
        fail("git cannot compare the files with the commit")
    return result.stdout.strip(), differs == 1


def tarball_commit(tarball: Path) -> tuple[str, bool]:
    """In a tree that was unpacked from a source tarball: the commit that the
    tarball's header names, and whether the files differ from the
    tarball's."""
    differs = source_tarball.differences(tarball, project.ROOT, project.SOURCE.stem)
    if differs:
        say(f"files differ from {tarball}: {' '.join(differs[:10])}{' ...' if len(differs) > 10 else ''}",
            sys.stderr)
    return source_tarball.commit(tarball), bool(differs)


def arguments(words: list[str]) -> Path | None:
    """The source tarball that the command line names, as a path from
    anywhere."""
    parser = argparse.ArgumentParser(prog="packaging/release.py", description="Makes the release in build/dist.")
    parser.add_argument("--source", type=Path, metavar="TARBALL",
                        help="the source tarball that this tree, which has no git, was unpacked from")
    tarball = parser.parse_args(words).source
    return tarball.resolve() if tarball else None


def release_commit(tarball: Path | None) -> tuple[str, bool]:
    """The commit of the release's source, from the clone or from the source
    tarball that a tree with no git was unpacked from, and whether the files
    differ from it."""
    clone = (project.ROOT / ".git").exists()
    if tarball is None and not clone:
        fail("this tree is no git clone: name the source tarball that it was unpacked from "
             "(packaging/release.py --source TARBALL)")
    if tarball is not None and clone:
        fail("--source is for a tree unpacked from a source tarball: a clone makes its own")
    if tarball is not None:
        return tarball_commit(tarball)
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


def files_under(folder: Path):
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


def set_dates(paths, epoch: int) -> None:
    for path in paths:
        os.utime(path, (epoch, epoch), follow_symlinks=False)


def stage(release: Release, preset: str, prefix: str, folder: Path, *options: str) -> None:
    """Stages the install of a preset's build in a folder, at a prefix, with
    canonical permissions and dates; the options go to cmake --install."""
    if folder.exists():
        shutil.rmtree(folder)
    run(["cmake", "--install", f"build/{preset}", "--prefix", prefix, *options],
        env=with_environment(DESTDIR=str(folder)), stdout=subprocess.DEVNULL)
    set_modes(folder)
    set_dates(files_under(folder), release.epoch)


def refuse_loader(program: Path) -> None:
    """A static program asks for nothing: a link that quietly made a dynamic
    program still runs where the build ran, which has the loader, and
    nowhere else."""
    problems = binaries.Elf(program).static_problems()
    if problems:
        fail(f"the static program {' and '.join(problems)}")


def deb_fields(deb: Path):
    """A .deb's control fields."""
    return deb822.Deb822(output(["dpkg-deb", "--field", str(deb)]))


def download_libraries(folder: Path, arch: str, log: Path, *apt_options: str) -> bool:
    """Downloads the libraries of an architecture into a folder. apt-get as
    root would hand the download to its own user, which cannot write there."""
    with log.open("a", encoding="utf-8") as errors:
        return subprocess.run(
            ["apt-get", "-q", "-o", "APT::Sandbox::User=root", *apt_options, "download",
             *(f"{library}:{arch}" for library in DEB_LIBRARIES)],
            cwd=folder, check=False, stdout=subprocess.DEVNULL, stderr=errors).returncode == 0


def download_from_oldest_debian(folder: Path, arch: str, log: Path) -> bool:
    """Downloads the libraries of an architecture from the oldest Debian
    release that the .debs are for, with apt's lists kept in a folder of
    their own."""
    old = folder.parent / "debian-12"
    for deb in folder.glob("*.deb"):
        deb.unlink()
    try:
        mirror = project.mirror()
    except Failure as failure:
        with log.open("a", encoding="utf-8") as errors:
            print(failure, file=errors)
        return False
    (old / "lists" / "partial").mkdir(parents=True)
    (old / "cache" / "archives" / "partial").mkdir(parents=True)
    (old / "sources.list").write_text(
        f"deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] {mirror} {OLDEST_DEBIAN} main\n",
        encoding="utf-8")
    settings = {"Dir::Etc::SourceList": old / "sources.list", "Dir::Etc::SourceParts": "/nonexistent",
                "Dir::State::Lists": old / "lists", "Dir::Cache": old / "cache",
                "APT::Architectures::": arch, "Acquire::Languages": "none", "Debug::NoLocking": 1}
    apt_options = [word for name, value in settings.items() for word in ("-o", f"{name}={value}")]
    with log.open("a", encoding="utf-8") as errors:
        updated = subprocess.run(["apt-get", "-q", *apt_options, "-o", "APT::Sandbox::User=root", "update"],
                                 check=False, stdout=errors, stderr=subprocess.STDOUT).returncode == 0
    return updated and download_libraries(folder, arch, log, *apt_options)


def unpack_libraries(release: Release, arch: str) -> Path:
    """Unpacks the libraries' packages for an architecture, once, from
    Debian's archive rather than from this machine, and returns the folder
    that holds them: dpkg-shlibdeps must read the architecture's own
    libraries and symbols files, and this machine may have none installed
    (libc6:ARCH can only be installed in the version of this machine's libc6,
    which the archive may not have for every architecture) or another
    architecture's in the same place (armhf's are where armel's would be).
    Only the dependencies' lower bounds come from them, which stay put from
    one update of a package to the next."""
    folder = release.work / "libraries" / arch
    if folder.is_dir():
        return folder
    debs = folder / "debs"
    debs.mkdir(parents=True)
    log = folder / "apt.log"
    # When this machine's archive lacks them (Debian 13 has no mips
    # architectures, and a security archive or a mirror may not carry every
    # architecture's build), Debian 12's archive has them all.
    if not (download_libraries(debs, arch, log) or download_from_oldest_debian(debs, arch, log)):
        sys.stderr.write(log.read_text(encoding="utf-8", errors="replace"))
        fail(f"apt cannot download {' '.join(DEB_LIBRARIES)} for {arch}, from this machine's archive or "
             "Debian 12's: `sudo tools/install-deps release` adds the architecture, and "
             "`sudo apt-get update` renews apt's lists")
    for deb in sorted(debs.glob("*.deb")):
        run(["dpkg-deb", "-R", str(deb), str(folder / deb_fields(deb)["Package"])])
    return folder


def md5sums(root: Path) -> str:
    """The md5sums of a .deb's files (not its links), by name in C's order."""
    names = sorted(path.relative_to(root).as_posix() for path in files_under(root / "usr")
                   if path.is_file() and not path.is_symlink())
    return "".join(f"{hashlib.md5((root / name).read_bytes(), usedforsecurity=False).hexdigest()}  {name}\n"
                   for name in names)


def write_deb(release: Release, preset: str, package: project.Package) -> None:
    # dpkg-shlibdeps and dpkg-gencontrol work in a source package's tree,
    # with the package's files in debian/PACKAGE.
    source = release.work / "deb"
    root = source / "debian" / project.NAME
    program = f"debian/{project.NAME}/usr/bin/{project.PROGRAM}"
    if source.exists():
        shutil.rmtree(source)
    stage(release, preset, "/usr", root, "--strip")
    for name in ("control", "changelog"):
        shutil.copyfile(project.ROOT / "packaging" / name, source / "debian" / name)
    libraries = unpack_libraries(release, package.arch)
    multiarch = output(["dpkg-architecture", f"-a{package.arch}", "-qDEB_HOST_MULTIARCH"]).strip()
    # dpkg-shlibdeps looks in the packages given with -S first, and then on
    # this machine: what the program needs must be in them.
    for soname in binaries.Elf(source / program).needed:
        if not any(found.parent.name == multiarch and found.parent.parent.name == "lib"
                   for found in libraries.rglob(soname)):
            fail(f"the program needs {soname}, which none of {' '.join(DEB_LIBRARIES)} holds")
    control = root / "DEBIAN"
    control.mkdir()
    architecture = with_environment(DEB_HOST_ARCH=package.arch)
    run(["dpkg-shlibdeps", *(f"-S{libraries / library}" for library in DEB_LIBRARIES), f"-e{program}"],
        cwd=source, env=architecture)
    run(["dpkg-gencontrol", f"-P{root.relative_to(source)}"], cwd=source, env=architecture)
    with (control / "control").open(encoding="utf-8") as file:
        depends = deb822.Packages(file).relations["depends"]
    if not any(alternative["name"] == "libc6" for group in depends for alternative in group):
        fail("dpkg-shlibdeps found no dependency on libc6")
    (control / "md5sums").write_text(md5sums(root), encoding="utf-8")
    set_modes(control)
    set_dates([root, control, *sorted(control.iterdir())], release.epoch)
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), str(DIST / package.file_name)],
        stdout=subprocess.DEVNULL)


def write_tarball(release: Release, preset: str, package: project.Package) -> None:
    staged = release.work / "stage"
    stage(release, preset, f"/{package.stem}", staged, "--strip")
    refuse_loader(staged / package.stem / "bin" / project.PROGRAM)
    pipe(["tar", "--sort=name", "--format=gnu", "--owner=0", "--group=0", "--numeric-owner",
          f"--mtime=@{release.epoch}", "-C", str(staged), "-cf", "-", package.stem],
         ["gzip", "-9n"], DIST / package.file_name)


def rpm_escape(text: str) -> str:
    """Text as rpmbuild reads it literally: % starts a macro there."""
    return text.replace("%", "%%")


def control_description() -> tuple[str, list[str]]:
    """packaging/control's description of the binary package: the synopsis,
    and the long description's lines, a paragraph break as an empty line."""
    with (project.ROOT / "packaging" / "control").open(encoding="utf-8") as file:
        for paragraph in deb822.Deb822.iter_paragraphs(file):
            if paragraph.get("Package") == project.NAME:
                synopsis, *lines = paragraph["Description"].split("\n")
                return synopsis.strip(), [
                    "" if line == " ." else line.removeprefix(" ") for line in lines]
    fail(f"packaging/control describes no package {project.NAME}")
    raise AssertionError


def dpkg_changes(lines: list[str]) -> list[str]:
    """A changelog entry's lines of change as dpkg-parsechangelog gives
    them: without the blank lines around them or trailing spaces, and a
    blank line within them as ".", as in a Debian control field."""
    lines = [line.rstrip() for line in lines]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return [line or "." for line in lines]


def rpm_date(seconds: int) -> str:
    """A date as RPM's changelog has it, in English whatever the locale."""
    when = time.gmtime(seconds)
    return f"{DAYS[when.tm_wday]} {MONTHS[when.tm_mon - 1]} {when.tm_mday:02} {when.tm_year}"


def rpm_changelog() -> str:
    """packaging/changelog in the form of rpmbuild's %changelog, each entry
    for its version and the package's release; Debian's "  * " items are
    RPM's "- "."""
    text = ""
    for entry in project.changelog():
        text += f"* {rpm_date(project.timestamp(entry))} {rpm_escape(entry.author)} - {entry.version}-%{{release}}\n"
        for line in dpkg_changes(entry.changes()):
            line = line.removeprefix("  ")
            if line.startswith("* "):
                line = "- " + line[2:]
            text += rpm_escape(line) + "\n"
        text += "\n"
    return text


def write_rpm(release: Release, preset: str, package: project.Package) -> None:
    top = release.work / "rpm"
    if top.exists():
        shutil.rmtree(top)
    (top / "tmp").mkdir(parents=True)
    stage(release, preset, "/usr", top / "stage", "--strip")
    refuse_loader(top / "stage" / "usr" / "bin" / project.PROGRAM)
    synopsis, description = control_description()
    summary = rpm_escape(synopsis[:1].upper() + synopsis[1:])
    (top / "description").write_text(rpm_escape("".join(line + "\n" for line in description)),
                                      encoding="utf-8")
    (top / "changelog").write_text(rpm_changelog(), encoding="utf-8")
    log = top / "log"
    defines = {
        "_topdir": top, "_tmppath": top / "tmp", "_rpmdir": DIST,
        "_build_name_fmt": package.file_name,
        "pkg_version": project.project_version(), "pkg_summary": summary,
        "pkg_description": top / "description", "pkg_changelog": top / "changelog",
        "pkg_stage": top / "stage", "packager": project.maintainer(),
    }
    command = ["rpmbuild", "-bb", "--quiet", "--target", package.arch, "--dbpath", str(top / "db")]
    for name, value in defines.items():
        command += ["--define", f"{name} {value}"]
    # Debian's rpm keeps its database in the home folder unless told, and a
    # builder's own macros there (~/.rpmmacros) must not change the package.
    with log.open("wb") as file:
        status = subprocess.run([*command, str(project.SPEC)], check=False, env=with_environment(HOME=str(top)),
                                stdout=file, stderr=subprocess.STDOUT).returncode
    if status != 0:
        sys.stderr.write(log.read_text(encoding="utf-8", errors="replace"))
        fail(f"rpmbuild failed (exit status {status})")
    if not (DIST / package.file_name).is_file():
        fail(f"rpmbuild wrote no {package.file_name}")


def write_zip(release: Release, preset: str, package: project.Package) -> None:
    staged = release.work / "stage"
    # The Windows program is linked stripped: strip would stamp a time into
    # its header again.
    stage(release, preset, f"/{package.stem}", staged)
    names = sorted(path.relative_to(staged).as_posix() for path in files_under(staged / package.stem)
                   if path.is_file() and not path.is_symlink())
    # -X keeps no owner and no time beyond the entry's own, -D no
    # directories; a zip stores local times, here UTC's.
    run(["zip", "-X", "-D", "-9", "-q", str(DIST / package.file_name), "-@"],
        cwd=staged, env=with_environment(TZ="UTC0"), input="".join(name + "\n" for name in names), text=True)


WRITERS = {"deb": write_deb, "tar.gz": write_tarball, "rpm": write_rpm, "zip": write_zip}


def write_source(release: Release) -> None:
    """The source, for those who build from it, as git archive makes it of
    the commit (tools/tarball.py). A tree unpacked from a source tarball has
    that tarball as its source."""
    if release.source:
        shutil.copyfile(release.source, DIST / project.SOURCE.file_name)
        return
    source_tarball.make(project.ROOT, release.commit, project.SOURCE.stem, DIST / project.SOURCE.file_name)


def write_sums() -> dict[str, str]:
    """SHA256SUMS of the release's files, in the order of C, and the sums by
    file name."""
    names = sorted(package.file_name for package in project.release_packages())
    unexpected = sorted(set(os.listdir(DIST)) - set(names))
    if unexpected:
        fail(f"{DIST} holds files that are no package of the release: {' '.join(unexpected)}")
    sums = {name: hashlib.sha256((DIST / name).read_bytes()).hexdigest() for name in names}
    (DIST / SUMS).write_text("".join(f"{sums[name]}  {name}\n" for name in names), encoding="utf-8")
    return sums


def build_target(preset: str) -> bool:
    """Configures, builds and tests a target afresh, with all it prints in a
    log in its build tree."""
    say(f"{preset}: configure, build and test")
    log = project.ROOT / "build" / preset / "release.log"
    log.parent.mkdir(parents=True, exist_ok=True)
    with log.open("wb") as file:
        status = subprocess.run(["cmake", "--workflow", "--preset", preset, "--fresh"], check=False,
                                stdin=subprocess.DEVNULL, stdout=file, stderr=subprocess.STDOUT).returncode
    if status != 0:
        lines = log.read_text(encoding="utf-8", errors="replace").splitlines()[-40:]
        with _say_lock:
            print(*lines, sep="\n", file=sys.stderr)
            print(f"{TOOL}: {preset}: failed to build or test (all of it in {log.relative_to(project.ROOT)})",
                  file=sys.stderr, flush=True)
        return False
    say(f"{preset}: built and tested")
    return True


def build_targets() -> None:
    """The targets build independently of each other: as many at a time as
    there are processors."""
    presets = [entry.preset for entry in project.targets()]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        built = list(pool.map(build_target, presets))
    failed = sorted(preset for preset, ok in zip(presets, built) if not ok)
    if failed:
        fail(f"these targets failed: {' '.join(failed)}")


def write_packages(release: Release) -> None:
    """Each target's packages, in the table's order."""
    for entry in project.targets():
        for package in entry.packages:
            say(f"{entry.preset}: {package.kind} package for {package.arch}")
            try:
                writer = WRITERS.get(package.kind) or fail(f"no way to write a {package.kind} package")
                writer(release, entry.preset, package)
            except (Failure, OSError) as failure:
                raise Failure(f"{entry.preset}: {failure}") from None


def ninja(build: Path, *tool: str) -> list[str]:
    return output(["ninja", "-C", str(build), "-t", *tool]).splitlines()


def command_programs(commands: list[str]) -> list[str]:
    """The program that each of ninja's commands runs: the first word that
    is a path from the root, after the launcher that may come first (a check
    of the build runs the compiler through faketime)."""
    programs = []
    for command in commands:
        try:
            words = shlex.split(command)
        except ValueError:
            fail(f"ninja gave a command that does not read as a shell's: {command}")
        if words[:2] == [":", "&&"]:
            words = words[2:]
        programs += [word for word in words if word.startswith("/")][:1]
    return programs


def program_headers(build: Path) -> list[str]:
    """The headers from outside the tree that the program's sources read, as
    ninja recorded them (`ninja -t deps`: each object's line, then its
    dependencies indented below it)."""
    headers = []
    program = False
    for line in ninja(build, "deps"):
        if not line.strip():
            continue
        if not line[0].isspace():
            program = line.startswith(f"CMakeFiles/{project.PROGRAM}.dir/")
        elif program:
            header = (build / line.strip()).resolve()
            if not header.is_relative_to(project.ROOT):
                headers.append(str(header))
    return headers


def driver_files(build: Path, link: str) -> list[str]:
    """What the compiler driver, asked with the link's own options, says it
    runs and links."""
    files = []
    for query in DRIVER_QUERIES:
        answers = [line for line in output(["sh", "-c", f"{link} {query}"], cwd=build).splitlines() if line]
        if not answers:
            fail(f"the compiler driver answers nothing to {query}")
        files += answers
    return files


def owners(files: list[str]) -> set[str]:
    """The Debian packages that hold files: a file that none holds stops
    the release, as the buildinfo could not name it."""
    resolved = set()
    for file in files:
        if not file:
            fail("the build names a tool by an empty path")
        try:
            resolved.add(str(Path(file).resolve(strict=True)))
        except OSError:
            fail(f"{file}, which the build ran or read, is not there")
    result = subprocess.run(["dpkg", "-S", *sorted(resolved)], check=False, stdout=subprocess.PIPE,
                            text=True, env=with_environment(LC_ALL="C"))
    if result.returncode != 0:
        fail("dpkg finds no package that holds a file that the build ran or read (it says which above)")
    packages = set()
    for line in result.stdout.splitlines():
        if re.match(r"(local )?diversion ", line):
            continue
        names, _, _ = line.partition(": ")
        packages.update(names.split(", "))
    return packages


def build_packages(preset: str) -> set[str]:
    """The Debian packages that made a build's program: those holding the
    tools that built it and stripped it, the headers it read, and what the
    compiler driver says it runs and links."""
    build = Path("build", preset)
    commands = ninja(build, "commands", project.PROGRAM)
    if not commands:
        fail(f"ninja has no commands that build {project.PROGRAM}")
    # The link alone, without the steps that follow it (a static program's
    # check among them).
    link = commands[-1].removeprefix(": && ").split(" && ", 1)[0]
    cache_tools = CACHE_TOOLS.findall((build / "CMakeCache.txt").read_text(encoding="utf-8"))
    return owners(command_programs(commands) + cache_tools + program_headers(build) + driver_files(build, link))


def installed_build_depends() -> list[str]:
    """The Debian packages installed here that made the release, each with
    its version: the packages of the builds' programs, and those of the
    packaging tools: dpkg-deb with liblzma's xz, dpkg-shlibdeps, git archive,
    tar, gzip, zip, and rpm where it is installed."""
    names = set()
    for entry in project.targets():
        try:
            names |= build_packages(entry.preset)
        except (Failure, OSError) as failure:
            raise Failure(f"{entry.preset}: {failure}") from None
    architecture = output(["dpkg", "--print-architecture"]).strip()
    names |= {"dpkg", f"liblzma5:{architecture}", "dpkg-dev", "git", "tar", "gzip", "zip"}
    rpm = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", "rpm"], check=False,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if rpm.stdout == "installed":
        names.add("rpm")
    return sorted(output(["dpkg-query", "-W", "-f=${binary:Package} (= ${Version})\n", *sorted(names)]).splitlines())


def downloaded_build_depends(release: Release) -> list[str]:
    """The libraries of each .deb's architecture that unpack_libraries
    downloaded from Debian's archive, each with its version: dpkg-shlibdeps
    took the versions of the .deb's Depends from them. They are never
    installed, so the buildinfo names them apart from those that are."""
    versions = set()
    for deb in release.work.glob("libraries/*/debs/*.deb"):
        fields = deb_fields(deb)
        versions.add(f"{fields['Package']}:{fields['Architecture']} (= {fields['Version']})")
    return sorted(versions)


def write_buildinfo(release: Release, sums: dict[str, str]) -> None:
    """What made the release, as a Debian .buildinfo says it: the commit, the
    date, the machine's Debian and architecture, the version of every Debian
    package installed here that made the files and of those downloaded, and
    each file's SHA-256. It is not in SHA256SUMS: those bytes come from the
    commit alone, and must come out the same on any machine that makes them,
    while this names the versions of one machine, some of which need not
    reach the bytes at all."""
    buildinfo = deb822.BuildInfo()
    buildinfo["Format"] = "1.0"
    buildinfo["Source"] = project.NAME
    buildinfo["Version"] = project.project_version()
    buildinfo["Commit"] = release.built_from
    buildinfo["Checksums-Sha256"] = [
        {"sha256": sum_, "size": str((DIST / name).stat().st_size), "name": name} for name, sum_ in sums.items()]
    buildinfo["Build-Origin"] = output(["dpkg-vendor", "--query", "Vendor"]).strip()
    buildinfo["Build-Release"] = project.debian_release()
    buildinfo["Build-Architecture"] = output(["dpkg", "--print-architecture"]).strip()
    for field, packages in (("Installed-Build-Depends", installed_build_depends()),
                            ("Downloaded-Build-Depends", downloaded_build_depends(release))):
        buildinfo[field] = "\n" + ",\n".join(f" {package}" for package in packages)
    buildinfo["Environment"] = f'\n SOURCE_DATE_EPOCH="{release.epoch}"'
    (DIST / project.BUILDINFO.file_name).write_text(buildinfo.dump(), encoding="utf-8")


def check_debian_release() -> None:
    """The release is made on one Debian release, whose compilers and C
    libraries are in every package: on another, none of it is made."""
    number, suite = project.RELEASE_DEBIAN
    if project.codename() != suite:
        fail(f"the release is made on Debian {number} ({suite}), and this is Debian {project.debian_release()}: "
             f"`tools/in-fresh-debian 'tools/install-deps release && packaging/release.py' build/dist` "
             f"makes it in a fresh Debian {number} root and copies build/dist here")


def main() -> int:
    tarball = arguments(sys.argv[1:])
    # Whatever the caller's umask, every file written is readable by all.
    os.umask(0o022)
    os.chdir(project.ROOT)
    check_debian_release()
    check_requirements()
    if output(["dpkg", "--print-architecture"]).strip() != "amd64":
        fail("the test preset builds this machine's .deb, so this must be Debian amd64")
    # The changelog reads, before anything is built.
    project.project_version()
    # Packages built from files that differ from the commit are said to be,
    # as git describe --dirty says it.
    commit, differs = release_commit(tarball)
    epoch = source_date_epoch()
    os.environ["SOURCE_DATE_EPOCH"] = epoch
    if DIST.exists():
        shutil.rmtree(DIST)
    DIST.mkdir(parents=True)
    with tempfile.TemporaryDirectory() as work:
        release = Release(Path(work), int(epoch), commit, f"{commit}-dirty" if differs else commit, tarball)
        build_targets()
        write_packages(release)
        say("source tarball")
        write_source(release)
        sums = write_sums()
        say("buildinfo")
        write_buildinfo(release, sums)
        say("SBOM")
        sbom.write(DIST, release.epoch, release.commit)
    say(f"wrote {DIST}:")
    sys.stdout.write((DIST / SUMS).read_text(encoding="utf-8"))
    return 0


if __name__ == "__main__":
    project.run_main(TOOL, main)
