# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The Windows installer of a Windows program: the files of its zip, as
packaging/windows/makeIncrementor.wxs.in installs them, built with msitools'
wixl and msibuild.

wixl gives every package a random package code, gives the row of an
Environment element a random key (which stays in the package's strings even
once the row is deleted), and stamps the time into the summary information:
the package code is made here from the release's facts, the PATH's row and
the actions that write it are added with msibuild, and the tools run on a
clock stopped at SOURCE_DATE_EPOCH (faketime), so that one release gives the
same bytes. Every GUID is a UUID made from the upgrade code: a component's from
its file and platform, which stay the same from version to version, as
Windows Installer asks; the product code from the version, so that each
version is a product that takes an older one's place.
"""

from __future__ import annotations

import dataclasses
import re
import shutil
import time
import uuid
from pathlib import Path
from xml.sax.saxutils import escape, quoteattr

from .. import project
from ..commands import call, fail, with_environment
from ..project import AUTHORS, UPGRADE_CODE, Package
from ..targets import ARCHITECTURES, Target
from .common import DIST, Release, stage

TEMPLATE = project.ROOT / "packaging" / "windows" / "makeIncrementor.wxs.in"
PROGRAM_FILE = f"{project.PROGRAM}.exe"


@dataclasses.dataclass(frozen=True)
class Platform:
    """What an installer for one Windows says of it."""

    arch: str
    # wixl's architecture, which is the platform's where wixl builds for it.
    wixl: str
    program_files: str
    win64: str
    bits: int
    # The summary information's Template, as msibuild writes it over
    # wixl's: wixl's for Arm64 would be x64's.
    template: str


# The row of the Environment table that puts the program's folder at the
# end of the user's PATH: "=" sets it as the program is installed, "-" takes
# it out again as it is removed, "[~];" keeps what the PATH held before.
PATH_ROW = ("PATH", "=-PATH", "[~];[INSTALLDIR]", "Program")
# The standard actions that write and remove it, where WiX puts them in the
# InstallExecuteSequence: wixl adds them only for an Environment element.
ENVIRONMENT_ACTIONS = (("RemoveEnvironmentStrings", "3300"), ("WriteEnvironmentStrings", "5200"))


def tool_files() -> list[str]:
    """The files that build an installer, for the buildinfo: wixl and
    msibuild with the libraries they load (msitools' own, the cabinet's
    compressor among them), and faketime with the library it preloads."""
    programs = []
    for name in ("wixl", "msibuild", "faketime"):
        found = shutil.which(name)
        if found is None:
            fail(f"no {name} on the PATH")
        programs.append(found)
    files = list(programs)
    for program in programs:
        # ldd's lines of the libraries found: "NAME => PATH (ADDRESS)".
        files += re.findall(r"=> (/\S+)", call(["ldd", program], stdout="captured").output)
    files += [str(path) for path in Path("/usr/lib").glob("*/faketime/libfaketime.so.1")]
    return files


def platform(target: Target) -> Platform:
    """What an installer for the target's Windows says of it, from its
    architecture's row: wixl's architecture and the Template's processor, and
    the folder of Program Files that Windows has for programs of its bits."""
    row = target.architecture
    if row is None or not row.msi or not row.msi_template:
        fail(f"{target.preset}: no Windows installer is known for its programs: give its row of "
             f"{ARCHITECTURES.name} its platform (msi) and the Template's processor (msi_template)")
    wide = row.bits == 64
    return Platform(row.msi, row.msi_wixl or row.msi, "ProgramFiles64Folder" if wide else "ProgramFilesFolder",
                    "yes" if wide else "no", row.bits, f"{row.msi_template};1033")


def product_version(version: str) -> str:
    """The version as Windows Installer takes it: up to four numbers, of
    which the first two below 256 and the third below 65536."""
    numbers = version.split(".")
    limits = (255, 255, 65535, 65535)
    if (not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", version)
            or any(int(number) > limit for number, limit in zip(numbers, limits))):
        fail(f"the version {version} is no version of a Windows installer (up to four numbers, "
             "the first two below 256, the third below 65536)")
    return version


def braced(code: uuid.UUID) -> str:
    """A GUID as Windows Installer writes it."""
    return "{" + str(code).upper() + "}"


def product_code(version: str, chosen: Platform) -> uuid.UUID:
    return uuid.uuid5(UPGRADE_CODE, f"product {version} {chosen.arch}")


def package_code(version: str, chosen: Platform, built_from: str) -> uuid.UUID:
    """A package of other bytes has another package code: that of the
    release's version, platform and commit."""
    return uuid.uuid5(UPGRADE_CODE, f"package {version} {chosen.arch} {built_from}")


def component_guid(chosen: Platform, name: str) -> uuid.UUID:
    return uuid.uuid5(UPGRADE_CODE, f"component {chosen.arch} {name}")


def identifier(name: str) -> str:
    """A file's name as an identifier of the installer's tables."""
    return "Document_" + re.sub(r"[^A-Za-z0-9_.]", "_", name)


def source(folder: Path, version: str, chosen: Platform) -> str:
    """The WiX source that installs the files of a folder."""
    names = sorted(path.name for path in folder.iterdir())
    if PROGRAM_FILE not in names:
        fail(f"the install holds no {PROGRAM_FILE}")
    if any(not (folder / name).is_file() or (folder / name).is_symlink() for name in names):
        fail(f"the install holds more than files: {' '.join(names)}")
    documents = [name for name in names if name != PROGRAM_FILE]
    values = {
        "PRODUCT_CODE": braced(product_code(version, chosen)),
        "UPGRADE_CODE": braced(UPGRADE_CODE),
        "VERSION": product_version(version),
        "MANUFACTURER": escape(AUTHORS),
        "BITS": str(chosen.bits),
        "PROGRAM_FILES": chosen.program_files,
        "PROGRAM_GUID": braced(component_guid(chosen, PROGRAM_FILE)),
        "WIN64": chosen.win64,
        "STAGED": escape(str(folder)),
        "PROGRAM": PROGRAM_FILE,
        "DOCUMENTS": "\n".join(
            f'          <Component Id="{identifier(name)}" Guid="{braced(component_guid(chosen, name))}" '
            f'Win64="{chosen.win64}">\n'
            f'            <File Id="{identifier(name)}" Source={quoteattr(str(folder / name))} KeyPath="yes"/>\n'
            "          </Component>" for name in documents),
        "DOCUMENT_REFS": "\n".join(f'      <ComponentRef Id="{identifier(name)}"/>' for name in documents),
    }

    def value(found: re.Match[str]) -> str:
        if found.group(1) not in values:
            fail(f"{TEMPLATE.name} asks for {found.group(1)}, which msi.py does not give")
        return values[found.group(1)]

    return re.sub(r"@([A-Z0-9_]+)@", value, TEMPLATE.read_text(encoding="utf-8"))


def build(release: Release, folder: Path, version: str, chosen: Platform, built: Path) -> None:
    """Builds the installer of a version of the files of a folder (their
    dates and modes as the release stages them), with the release's package
    code, on a clock stopped at its epoch."""
    wxs = built.with_suffix(".wxs")
    wxs.write_text(source(folder, version, chosen), encoding="utf-8")
    clock = ["faketime", "-f", time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(release.epoch))]
    environment = with_environment(TZ="UTC0")
    call([*clock, "wixl", "-a", chosen.wixl, "-o", built, wxs], env=environment, stdout="discarded")
    key, name, path, component = PATH_ROW
    queries = ["INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
               f"VALUES ('{key}', '{name}', '{path}', '{component}')"]
    queries += [f"INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('{action}', {sequence})"
                for action, sequence in ENVIRONMENT_ACTIONS]
    call([*clock, "msibuild", built, *(word for query in queries for word in ("-q", query))], env=environment)
    code = package_code(version, chosen, release.built_from)
    call([*clock, "msibuild", built, "-s", "makeIncrementor", AUTHORS, chosen.template, braced(code)],
         env=environment)


def write(release: Release, target: Target, package: Package) -> None:
    """Writes a target's installer into the release."""
    staged = release.work / "stage"
    # The same install as the zip's.
    stage(release, target.preset, f"/{package.stem}", staged)
    chosen = platform(target)
    version = project.project_version()
    work = release.work / "msi"
    if work.exists():
        shutil.rmtree(work)
    work.mkdir()
    built = work / package.file_name
    build(release, staged / package.stem, version, chosen, built)
    shutil.copyfile(built, DIST / package.file_name)
