# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The .rpm of a static program, which rpmbuild writes from the staged install
with packaging/makeincrementor.spec."""

from __future__ import annotations

import shutil
import sys
import time

from debian import deb822

from .. import project
from ..installed import Installed
from ..project import Package
from ..targets import Target
from ..commands import call, fail, with_environment
from .common import DIST, Release, refuse_loader, stage

DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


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


def rpm_files(files: Installed, prefix: str) -> str:
    """The recipe's list of the package's files, as the install put them at
    the prefix: the licences and notices marked as such, the other
    documents as documents, and the folders that hold them the package's
    own."""
    documents = [*files.licences, *([files.notices] if files.notices else []), *files.documents]
    lines = [f"%dir {rpm_escape(f'{prefix}/{folder}')}" for folder in sorted({path.parent for path in documents})]
    for path in files.files:
        mark = ("%license " if path in files.licences or path == files.notices
                else "%doc " if path in files.documents else "")
        lines.append(f"{mark}{rpm_escape(f'{prefix}/{path}')}")
    return "".join(line + "\n" for line in lines)


def write(release: Release, target: Target, package: Package) -> None:
    """Writes the .rpm of a static target."""
    top = release.work / "rpm"
    if top.exists():
        shutil.rmtree(top)
    (top / "tmp").mkdir(parents=True)
    files = stage(release, target.preset, "/usr", top / "stage", "--strip")
    refuse_loader(top / "stage" / "usr" / files.program)
    (top / "files").write_text(rpm_files(files, "/usr"), encoding="utf-8")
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
        "pkg_stage": top / "stage", "pkg_files": top / "files", "packager": project.maintainer(),
    }
    command = ["rpmbuild", "-bb", "--quiet", "--target", package.arch, "--dbpath", str(top / "db")]
    for name, value in defines.items():
        command += ["--define", f"{name} {value}"]
    # Debian's rpm keeps its database in the home folder unless told, and a
    # builder's own macros there (~/.rpmmacros) must not change the package.
    status = call([*command, str(project.RPM_RECIPE)], env=with_environment(HOME=str(top)), stdout="logged",
                  stderr="joined", log=log, check=False).status
    if status != 0:
        sys.stderr.write(log.read_text(encoding="utf-8", errors="replace"))
        fail(f"rpmbuild failed (exit status {status})")
    if not (DIST / package.file_name).is_file():
        fail(f"rpmbuild wrote no {package.file_name}")
