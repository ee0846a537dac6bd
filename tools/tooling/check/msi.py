# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The Windows installer of a Windows program: its properties and tables as
msitools reads them, its files those of the target's zip, and, under Wine,
in a scratch prefix of its own, an older version installed and this one
installed over it, the program run from the PATH that the installer set,
and the program uninstalled, which leaves neither a file nor the PATH
changed.

Wine run as root writes through its drive Z: wherever root may: where the
check runs as root, Wine runs as nobody. The scratch folder stays root's:
the files that Wine reads are written into it first, each new and through no
link, and nobody is then given one folder of it alone, its home with its
Wine prefixes. Wine runs in an environment of the check's own making, with
none of the caller's variables.
"""

from __future__ import annotations

import os
import pwd
import shutil
import subprocess
import tempfile
import zipfile
from pathlib import Path

from .. import project, targets
from ..commands import fail
from ..project import Package
from ..release import msi
from ..release.common import Release
from .common import DIST, stdout_of

# The older version that this one is installed over.
OLDER = "0.0.1"
# The user's PATH before anything is installed: the installer keeps it.
PATH_BEFORE = r"C:\Tools"
USER_ENVIRONMENT = r"HKCU\Environment"


def rows(package: Path, table: str) -> list[list[str]]:
    """A table's rows, as msiinfo exports it: the columns' names, their
    types and the table's name and keys come first."""
    lines = stdout_of(["msiinfo", "export", package, table]).splitlines()
    return [line.split("\t") for line in lines[3:] if line]


def summary(package: Path) -> dict[str, str]:
    found = {}
    for line in stdout_of(["msiinfo", "suminfo", package]).splitlines():
        key, colon, value = line.partition(": ")
        if colon:
            found[key] = value
    return found


def check_tables(package: Path, chosen: msi.Platform, version: str) -> None:
    """What Windows shows of the installer and knows it by, and the change
    to the PATH, as the release means them."""
    properties = {row[0]: row[1] for row in rows(package, "Property") if len(row) == 2}
    wanted = {"ProductName": "makeIncrementor", "ProductVersion": version, "Manufacturer": msi.MANUFACTURER,
              "UpgradeCode": msi.braced(msi.UPGRADE_CODE),
              "ProductCode": msi.braced(msi.product_code(version, chosen))}
    wrong = [f"{key} {properties.get(key, 'nothing')}, not {value}" for key, value in wanted.items()
             if properties.get(key) != value]
    if wrong:
        fail(f"{package}: its properties give {'; '.join(wrong)}")
    information = summary(package)
    if information.get("Template") != chosen.template:
        fail(f"{package}: is for {information.get('Template')}, not {chosen.template}")
    if information.get("Revision number (UUID)") in (None, properties["ProductCode"]):
        fail(f"{package}: its package code is {information.get('Revision number (UUID)')}")
    if rows(package, "Environment") != [list(msi.PATH_ROW)]:
        fail(f"{package}: its Environment table holds {rows(package, 'Environment')}, not {list(msi.PATH_ROW)}")
    # A component of a 64-bit program is marked so, or Windows would put it
    # where a 32-bit one goes.
    bits = {row[0]: 64 if int(row[3]) & 256 else 32 for row in rows(package, "Component")}
    if set(bits.values()) != {chosen.bits}:
        fail(f"{package}: its components are for {bits}, not all for {chosen.bits}-bit Windows")
    sequence = [(row[0], row[2]) for row in rows(package, "InstallExecuteSequence") if len(row) == 3]
    missing = [action for action in msi.ENVIRONMENT_ACTIONS if action not in sequence]
    if missing:
        fail(f"{package}: its InstallExecuteSequence lacks {missing}")
    upgrades = [row for row in rows(package, "Upgrade") if row[0] == properties["UpgradeCode"]]
    if not any(row[2] == version and row[5:] == ["", "WIX_UPGRADE_DETECTED"] for row in upgrades):
        fail(f"{package}: its Upgrade table removes no older version ({upgrades})")


def zip_files(target: targets.Target, package: Package) -> dict[str, bytes]:
    """The files of the target's zip, by name."""
    archive = DIST / Package("zip", package.arch).file_name
    if Package("zip", package.arch) not in target.packages:
        fail(f"{target.preset} makes an installer and no zip for {package.arch}: "
             "the installer installs the zip's files")
    with zipfile.ZipFile(archive) as opened:
        return {Path(name).name: opened.read(name) for name in opened.namelist() if not name.endswith("/")}


def folder_files(folder: Path) -> dict[str, bytes]:
    return {path.name: path.read_bytes() for path in sorted(folder.iterdir())}


# What runs the build's Windows programs, which this check runs Wine with
# too: a prefix that is the user's own, and nothing of Wine's left in /tmp.
WINE_SH = project.ROOT / "cmake" / "wine.sh"


def hand_over(scratch: Path, files: dict[str, Path]) -> Path:
    """Writes files into a scratch folder of this user's, each readable by
    all, new and through no link, then makes the home folder that Wine runs
    in, which alone is given to nobody where this is root; the home."""
    for name, source in files.items():
        try:
            descriptor = os.open(scratch / name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
        except OSError as error:
            fail(f"cannot write {name} as a new file of {scratch}: {error.strerror}")
        with os.fdopen(descriptor, "wb") as destination, source.open("rb") as opened:
            shutil.copyfileobj(opened, destination)
            os.fchmod(destination.fileno(), 0o644)
    scratch.chmod(0o755)
    home = scratch / "home"
    home.mkdir(mode=0o700)
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        os.chown(home, nobody.pw_uid, nobody.pw_gid, follow_symlinks=False)
    return home


class Wine:
    """Wine in a scratch folder, run by cmake/wine.sh as the build runs its
    programs, as a user of its own where the check runs as root, with its
    home and prefixes in a folder of that user's alone; the installers it
    installs are files of the scratch folder, named so."""

    def __init__(self, scratch: Path, installers: list[Path]) -> None:
        self.scratch = scratch
        self.user: list[str] = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            self.user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        wine, server = shutil.which("wine"), shutil.which("wineserver")
        if not wine or not server:
            fail("no Wine, which installs the installer: `sudo tools/install-deps windows` installs it")
        # A copy of wine.sh that the user it runs as may read, as the tree may
        # be root's alone.
        home = hand_over(scratch, {WINE_SH.name: WINE_SH, **{path.name: path for path in installers}})
        self.prefixes = home / "wine"
        self.command = ["sh", str(scratch / WINE_SH.name), str(self.prefixes), wine, server]
        self.environment = {"HOME": str(home), "PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C.UTF-8"}

    @property
    def prefix(self) -> Path:
        """The prefix that wine.sh made."""
        made = [path for path in self.prefixes.iterdir() if path.is_dir()] if self.prefixes.is_dir() else []
        if len(made) != 1:
            fail(f"Wine made no one prefix in {self.prefixes}: {' '.join(path.name for path in made)}")
        return made[0]

    def run(self, *command: str | Path, check: bool = True) -> subprocess.CompletedProcess[bytes]:
        """Runs a Windows program; with none, makes the prefix."""
        result = subprocess.run([*self.user, *self.command, *map(str, command)], stdin=subprocess.DEVNULL,
                                capture_output=True, env=self.environment, cwd=self.scratch, check=False)
        if check and result.returncode != 0:
            fail(f"{' '.join(map(str, command)) or 'wineboot'} under Wine exits with status {result.returncode}:\n"
                 f"{result.stderr.decode(errors='replace').rstrip()}")
        return result

    def user_environment(self) -> dict[str, str]:
        """The user's environment variables, as the registry holds them."""
        listed = self.run("reg", "query", USER_ENVIRONMENT).stdout.decode(errors="replace")
        values = {}
        for line in listed.splitlines():
            words = line.strip().split(None, 2)
            if len(words) >= 2 and words[1].startswith("REG_"):
                values[words[0].upper()] = words[2] if len(words) == 3 else ""
        return values


def folders(path: str) -> list[str]:
    """A PATH's folders. Wine's installer leaves the semicolon of a folder
    it takes out again, which Windows' does not: an empty folder is none."""
    return [folder for folder in path.split(";") if folder]


def comparable(environment: dict[str, str]) -> dict[str, str]:
    """A user's environment, with the PATH's empty folders left out."""
    return {**environment, "PATH": ";".join(folders(environment.get("PATH", "")))}


def check_installs(package: Path, chosen: msi.Platform, files: Path, work: Path, epoch: int) -> None:
    """Under Wine: installs an older version of the same files, then this one
    over it, runs the program from the PATH, uninstalls it, and checks what
    each step leaves."""
    expected = folder_files(files)
    older = work / f"older-{package.name}"
    msi.build(Release(work, epoch, "older", "older"), files, OLDER, chosen, older)
    scratch = Path(tempfile.mkdtemp(prefix="msi-"))
    try:
        wine = Wine(scratch, [package, older])
        wine.run()
        wine.run("reg", "add", USER_ENVIRONMENT, "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d", PATH_BEFORE,
                 "/f")
        before = wine.user_environment()
        program_files = "Program Files" if chosen.bits == 64 else "Program Files (x86)"
        installed = wine.prefix / "drive_c" / program_files / "makeIncrementor"
        folder = rf"C:\{program_files}\makeIncrementor" + "\\"
        wine.run("msiexec", "/i", older.name, "/qn")
        wine.run("msiexec", "/i", package.name, "/qn")
        if not installed.is_dir() or folder_files(installed) != expected:
            fail(f"{package.name}, installed over {OLDER} under Wine, leaves in {installed}: "
                 f"{' '.join(sorted(os.listdir(installed))) if installed.is_dir() else 'nothing'}, "
                 "not the zip's files")
        path = wine.user_environment().get("PATH", "")
        if folders(path) != [*folders(PATH_BEFORE), folder]:
            fail(f"{package.name}, installed over {OLDER} under Wine, leaves the user's PATH {path}")
        # A new process, as a new Command Prompt, takes the PATH from the
        # registry.
        ran = wine.run("cmd", "/c", project.PROGRAM, check=False)
        if ran.returncode != 0 or ran.stdout != project.expected_output(crlf=True):
            fail(f"{project.PROGRAM}, run from the PATH under Wine, exits with status {ran.returncode} and "
                 f"prints {ran.stdout!r}{ran.stderr.decode(errors='replace')}")
        wine.run("msiexec", "/x", package.name, "/qn")
        if installed.exists():
            fail(f"{package.name}, uninstalled under Wine, leaves {installed}: "
                 f"{' '.join(sorted(os.listdir(installed)))}")
        after = wine.user_environment()
        if comparable(after) != comparable(before):
            fail(f"{package.name}, uninstalled under Wine, leaves the user's environment {after}, "
                 f"which was {before}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{package}: installed over {OLDER} under Wine, {project.PROGRAM} run from the PATH, "
          "uninstalled, nothing left")


def check_msi(target: targets.Target, package: Package, work: Path) -> None:
    """An installer's properties and tables, its files those of the zip, and
    it installed, run and uninstalled under Wine."""
    path = DIST / package.file_name
    chosen = msi.platform(target)
    version = msi.product_version(project.project_version())
    check_tables(path, chosen, version)
    work = work / package.stem
    extracted = work / "extracted"
    extracted.mkdir(parents=True)
    stdout_of(["msiextract", "-C", extracted, path])
    # msiextract puts each file where the installer would.
    found = [item for item in extracted.rglob("*") if item.is_file()]
    if not found or len({item.parent for item in found}) != 1:
        fail(f"{path} holds {' '.join(str(item.relative_to(extracted)) for item in found)}, not one folder")
    inside = found[0].parent
    expected = zip_files(target, package)
    if folder_files(inside) != expected:
        fail(f"{path} holds {' '.join(sorted(item.name for item in found))}, "
             f"and not the bytes of the zip's {' '.join(sorted(expected))}")
    print(f"{path}: version {version}, upgrade code {msi.braced(msi.UPGRADE_CODE)}, the zip's files")
    check_installs(path.resolve(), chosen, inside, work, project.timestamp(project.changelog()[0]))
