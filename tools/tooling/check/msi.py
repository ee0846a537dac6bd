# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The Windows installer of a Windows program: its properties and tables as
msitools reads them, each what Windows Installer's rules and the program
that it installs ask for, its files those of the target's zip, and, under Wine,
in a scratch prefix of its own, an older version installed and this one
installed over it, the program run from the PATH that the installer set,
and the program uninstalled, which leaves neither a file nor the PATH
changed.

Wine run as root writes through its drive Z: wherever root may: where the
check runs as root, Wine runs as nobody. The scratch folder stays root's:
the files that Wine reads are written into it first, each new and through no
link, and nobody is then given one folder of it alone, its home with its
Wine prefixes. Wine runs in an environment of the check's own making, with
none of the caller's variables. Wine unpacked for another processor beside
the toolchain built for it runs under qemu-user, as the build's tests run
it: a copy of its root is made in the scratch folder for nobody, as the
build tree may be root's alone.
"""

from __future__ import annotations

import os
import pwd
import re
import shutil
import tempfile
import uuid
import zipfile
from pathlib import Path

from .. import binaries, project, targets, toolchain
from ..commands import Called, call, fail
from ..project import Package
from ..release import msi
from ..release.common import Release
from .common import DIST, stdout_of

# The older version that this one is installed over.
OLDER = "0.0.1"
# The user's PATH before anything is installed: the installer keeps it.
PATH_BEFORE = r"C:\Tools"
USER_ENVIRONMENT = r"HKCU\Environment"
PROGRAM_FILE = f"{project.PROGRAM}.exe"
# A GUID as Windows Installer writes one.
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
# The Environment table's row that puts the installed folder at the end of the
# user's PATH: "=" sets the variable as the component is installed, "-"
# removes what it set as it is removed, and "[~];" keeps the value before.
PATH_NAME, PATH_VALUE = "=-PATH", "[~];[INSTALLDIR]"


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


def braced(code: uuid.UUID) -> str:
    return "{" + str(code).upper() + "}"


def product_code(version: str, platform: str) -> str:
    """The product code of a version's installer for a platform, as WiX
    names it: the UUID named "product VERSION PLATFORM" in the upgrade code's
    namespace (RFC 4122's version 5), so that each version, and each
    platform's installer of it, is a product of its own."""
    return braced(uuid.uuid5(project.UPGRADE_CODE, f"product {version} {platform}"))


def platform_of(program: Path) -> tuple[str, str, int]:
    """The platform of an installer of a program, by its machine, as the
    program's architecture's row names it: the Template's, WiX's, and its
    bits."""
    machine = binaries.Pe(program).machine
    for row in targets.rows().values():
        if row.pe == machine and row.msi and row.msi_template:
            return row.msi_template, row.msi, row.bits
    fail(f"{program.name} is a program for {machine}, which no row of {targets.ARCHITECTURES.name} "
         "gives a Windows Installer platform (msi and msi_template)")


def properties_of(package: Path) -> dict[str, str]:
    return {row[0]: row[1] for row in rows(package, "Property") if len(row) == 2}


def component_ids(package: Path) -> dict[str, str]:
    """The GUID of each component, by the file that is its key."""
    return {row[5]: row[1] for row in rows(package, "Component") if len(row) == 6}


def check_tables(package: Path, program: Path, version: str) -> None:
    """What Windows shows of the installer and knows it by, its platform
    that of the program it installs, and the change to the PATH, as Windows
    Installer's rules have them."""
    template, platform, bits = platform_of(program)
    information = summary(package)
    if information.get("Template") != f"{template};1033":
        fail(f"{package}: is for {information.get('Template')}, and its program for {template};1033")
    properties = properties_of(package)
    wanted = {"ProductName": "makeIncrementor", "ProductVersion": version, "Manufacturer": project.AUTHORS,
              "UpgradeCode": braced(project.UPGRADE_CODE), "ProductCode": product_code(version, platform)}
    wrong = [f"{key} {properties.get(key, 'nothing')}, not {value}" for key, value in wanted.items()
             if properties.get(key) != value]
    if wrong:
        fail(f"{package}: its properties give {'; '.join(wrong)}")
    # The package code names these bytes: another GUID than the product's.
    code = information.get("Revision number (UUID)", "")
    if not GUID.fullmatch(code) or code == properties["ProductCode"]:
        fail(f"{package}: its package code is {code or 'missing'}")
    components = {row[0]: row for row in rows(package, "Component") if len(row) == 6}
    if not components or not all(GUID.fullmatch(row[1]) for row in components.values()):
        fail(f"{package}: its components' GUIDs are {[row[1] for row in components.values()]}")
    files = {row[0]: row for row in rows(package, "File") if len(row) >= 3}
    program_components = [row[1] for row in files.values() if row[2].rpartition("|")[2] == program.name]
    environment = rows(package, "Environment")
    if len(environment) != 1 or environment[0][1:3] != [PATH_NAME, PATH_VALUE] or \
            environment[0][3:] != program_components:
        fail(f"{package}: its Environment table holds {environment}, not one row {PATH_NAME} {PATH_VALUE} of the "
             "program's component")
    # A component of a 64-bit program is marked so (msidbComponentAttributes64bit),
    # or Windows would put it where a 32-bit one goes.
    marked = {name: 64 if int(row[3]) & 256 else 32 for name, row in components.items()}
    if not marked or set(marked.values()) != {bits}:
        fail(f"{package}: its components are for {marked}, not all for {bits}-bit Windows")
    # The environment is written once the files are, and taken out before
    # they go, in the one transaction between InstallValidate and
    # InstallFinalize.
    sequence = {row[0]: int(row[2]) for row in rows(package, "InstallExecuteSequence") if len(row) == 3}
    order = ("InstallValidate", "RemoveEnvironmentStrings", "RemoveFiles", "InstallFiles", "WriteEnvironmentStrings",
             "InstallFinalize")
    if any(action not in sequence for action in order) or \
            [sequence[action] for action in order] != sorted(sequence[action] for action in order):
        fail(f"{package}: its InstallExecuteSequence does not run {', '.join(order)} in this order: "
             f"{ {action: sequence.get(action) for action in order} }")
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
# too: a prefix that is the user's own, and nothing of Wine's left in /tmp;
# and, for Wine of another processor, what runs it under qemu-user.
WINE_SH = project.ROOT / "cmake" / "wine.sh"
QEMU_SCRIPTS = tuple(project.ROOT / "cmake" / name for name in ("qemu-binfmt.sh", "qemu-aarch64.sh"))


def hand_over(scratch: Path, files: dict[str, Path], programs: tuple[str, ...] = ()) -> Path:
    """Writes files into a scratch folder of this user's, each readable by
    all (and those named programs run by all), new and through no link, then
    makes the home folder that Wine runs in, which alone is given to nobody
    where this is root; the home."""
    for name, source in files.items():
        try:
            descriptor = os.open(scratch / name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
        except OSError as error:
            fail(f"cannot write {name} as a new file of {scratch}: {error.strerror}")
        with os.fdopen(descriptor, "wb") as destination, source.open("rb") as opened:
            shutil.copyfileobj(opened, destination)
            os.fchmod(destination.fileno(), 0o755 if name in programs else 0o644)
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

    def __init__(self, scratch: Path, installers: list[Path], target: targets.Target) -> None:
        self.scratch = scratch
        self.user: list[str] = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            self.user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        unpacked = toolchain.unpacked_wine(target.built_toolchain) if target.built_toolchain else None
        host: list[str] = []
        scripts = [WINE_SH]
        if unpacked is not None:
            root, program, server_program = unpacked
            copy = scratch / "wine-root"
            # Linked where the scratch folder is on the build tree's file
            # system, copied where not.
            if call(["cp", "-al", root, copy], stderr="discarded", check=False).status != 0:
                shutil.rmtree(copy, ignore_errors=True)
                call(["cp", "-a", root, copy])
            wine, server = (str(copy / path.relative_to(root)) for path in (program, server_program))
            scripts += QEMU_SCRIPTS
            host = ["sh", str(scratch / QEMU_SCRIPTS[0].name), str(copy)]
        else:
            found, found_server = shutil.which("wine"), shutil.which("wineserver")
            if not found or not found_server:
                fail("no Wine, which installs the installer: `sudo tools/install-deps windows` installs it")
            wine, server = found, found_server
        # Copies of the scripts that the user it runs as may read, as the tree
        # may be root's alone; binfmt_misc runs qemu-aarch64.sh as a program.
        home = hand_over(scratch, {**{path.name: path for path in scripts}, **{path.name: path for path in installers}},
                         programs=(QEMU_SCRIPTS[1].name,))
        self.prefixes = home / "wine"
        self.command = [*host, "sh", str(scratch / WINE_SH.name), str(self.prefixes), wine, server]
        self.environment = {"HOME": str(home), "PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C.UTF-8"}

    @property
    def prefix(self) -> Path:
        """The prefix that wine.sh made."""
        made = [path for path in self.prefixes.iterdir() if path.is_dir()] if self.prefixes.is_dir() else []
        if len(made) != 1:
            fail(f"Wine made no one prefix in {self.prefixes}: {' '.join(path.name for path in made)}")
        return made[0]

    def run(self, *command: str | Path, check: bool = True) -> Called:
        """Runs a Windows program; with none, makes the prefix."""
        result = call([*self.user, *self.command, *command], stdout="captured", stderr="captured",
                      env=self.environment, cwd=self.scratch, check=False)
        if check and result.status != 0:
            fail(f"{' '.join(map(str, command)) or 'wineboot'} under Wine exits with status {result.status}:\n"
                 f"{result.errors.rstrip()}")
        return result

    def user_environment(self) -> dict[str, str]:
        """The user's environment variables, as the registry holds them."""
        listed = self.run("reg", "query", USER_ENVIRONMENT).output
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


def check_installs(package: Path, target: targets.Target, files: Path, work: Path, epoch: int) -> None:
    """Under Wine: installs an older version of the same files, then this one
    over it, runs the program from the PATH, uninstalls it, and checks what
    each step leaves. The older one is another product, whose components
    are the same, as Windows Installer's component rules ask."""
    expected = folder_files(files)
    older = work / f"older-{package.name}"
    msi.build(Release(work, epoch, "older", "older"), files, OLDER, msi.platform(target), older)
    if properties_of(older).get("ProductCode") == properties_of(package).get("ProductCode"):
        fail(f"{package.name}: its product code is {OLDER}'s too")
    if component_ids(older) != component_ids(package):
        fail(f"{package.name}: its components are {component_ids(package)}, and {OLDER}'s {component_ids(older)}")
    scratch = Path(tempfile.mkdtemp(prefix="msi-"))
    try:
        wine = Wine(scratch, [package, older], target)
        wine.run()
        wine.run("reg", "add", USER_ENVIRONMENT, "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d", PATH_BEFORE,
                 "/f")
        before = wine.user_environment()
        program_files = "Program Files" if platform_of(files / PROGRAM_FILE)[2] == 64 else "Program Files (x86)"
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
        if ran.status != 0 or ran.stdout != project.expected_output(crlf=True):
            fail(f"{project.PROGRAM}, run from the PATH under Wine, exits with status {ran.status} and "
                 f"prints {ran.stdout!r}{ran.errors}")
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
    version = project.project_version()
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
    check_tables(path, inside / PROGRAM_FILE, version)
    print(f"{path}: version {version}, upgrade code {braced(project.UPGRADE_CODE)}, the zip's files")
    # The older version that it is installed over is the release's own
    # writer's, of the same files.
    check_installs(path.resolve(), target, inside, work, project.timestamp(project.changelog()[0]))
