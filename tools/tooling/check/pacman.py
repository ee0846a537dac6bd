# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The Arch Linux package of a static program, installed, verified and
removed with Debian's pacman in a scratch root of its own: never in this
machine's, which pacman is told of by no default. Debian has no namcap, Arch's
linter of packages, to check it with."""

from __future__ import annotations

from pathlib import Path

from .. import project
from ..commands import fail
from ..project import NAME, Package
from ..targets import Target
from .cases import run_cases
from .common import DIST, chroot, emulator, packaged_program, stdout_of
from .hardening import check_static

# What pacman is told, beside the root and its database: the package's
# architecture, which it installs on no other machine unless told; its hooks,
# cache and log in the check's own folder, not this machine's; no
# signatures, as the package has none; and no CheckSpace, which Debian's
# pacman.conf asks for: it reads the mounts from /etc/mtab, which a fresh
# root has not, and stops the install where it finds none.
CONFIG = """[options]
Architecture = {arch}
CacheDir = {work}/cache/
HookDir = {work}/hooks/
LogFile = {work}/pacman.log
GPGDir = {work}/gnupg/
SigLevel = Never
"""


def pkginfo(package: Package) -> dict[str, list[str]]:
    """The package's .PKGINFO, each key with its values."""
    text = stdout_of(["bsdtar", "-xOf", DIST / package.file_name, ".PKGINFO"])
    fields: dict[str, list[str]] = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            key, equals, value = line.partition(" = ")
            if not equals:
                fail(f"{package.file_name}: its .PKGINFO has a line that is no field: {line!r}")
            fields.setdefault(key, []).append(value)
    return fields


def check_pkginfo(package: Package) -> None:
    """The package is this version's, for its architecture, of the
    project's licence, and depends on nothing: a static program needs no C
    library."""
    fields = pkginfo(package)
    wanted = {"pkgname": [NAME], "pkgver": [f"{project.project_version()}-{project.PACMAN_RELEASE}"],
              "arch": [package.arch], "license": [project.licence()]}
    wrong = [f"{key} = {' '.join(fields.get(key, [])) or '(none)'}, not {' '.join(values)}"
             for key, values in wanted.items() if fields.get(key) != values]
    wrong += [f"{key} = {' '.join(fields[key])}" for key in ("depend", "makedepend", "optdepend") if key in fields]
    if wrong:
        fail(f"{package.file_name}: its .PKGINFO says {'; '.join(wrong)}")


def check_pacman(target: Target, package: Package, work: Path) -> None:
    """The package's metadata; installed with pacman -U into an empty root,
    its program, manual page, licence and notices are there, the program
    runs (in the root, where it is native), and pacman -Qkk finds each file
    as the package's .MTREE lists it; removed with pacman -R, it leaves
    nothing but pacman's database."""
    file = DIST / package.file_name
    check_pkginfo(package)
    own = work / f"pacman-{package.arch}"
    for folder in ("cache", "hooks", "gnupg"):
        (own / folder).mkdir(parents=True)
    root = own / "root"
    database = root / "var/lib/pacman"
    database.mkdir(parents=True)
    config = own / "pacman.conf"
    config.write_text(CONFIG.format(arch=package.arch, work=own), encoding="utf-8")
    pacman: list[str | Path] = ["pacman", "--config", config, "--root", root, "--dbpath", database, "--noconfirm"]
    stdout_of([*pacman, "-U", file])
    licences = root / "usr/share/licenses" / NAME
    for path in (root / "usr/share/man/man1/makeIncrementor.1.gz", licences / "copyright"):
        if not path.is_file():
            fail(f"{file} installs no {path.relative_to(root)}")
    program = packaged_program(package, root / "usr/bin/makeIncrementor")
    check_static(target, program, licences / "THIRD-PARTY-NOTICES")
    if emulator(target.preset):
        run_cases(target.preset, program.path)
    else:
        run_cases(target.preset, "/usr/bin/makeIncrementor", chroot(), root)
    verified = stdout_of([*pacman, "-Qkk", NAME]).strip()
    if not verified.endswith(" 0 altered files"):
        fail(f"pacman -Qkk finds {NAME}, as {file} installed it, altered: {verified}")
    stdout_of([*pacman, "-R", NAME])
    leftover = [str(path.relative_to(root)) for path in sorted(root.rglob("*"))
                if not path.is_relative_to(database) and path not in database.parents]
    if leftover:
        fail(f"{file}, removed, leaves: {' '.join(leftover)}")
    print(f"{file}: installed into an empty root with pacman, run there, verified by pacman -Qkk ({verified}), "
          "and removed, leaving no file")
