# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The buildinfo: what made the release, as a Debian .buildinfo says it."""

from __future__ import annotations

import re
import shlex
from pathlib import Path
from typing import Any

from debian import deb822

from .. import musl, project, targets, toolchain
from ..commands import Failure, call, fail, with_environment
from .common import DIST, Release
from . import msi, pacman
from .deb import deb_fields

# What the compiler driver is asked, with the link's own options, for the
# buildinfo: its compiler proper, its linker's wrapper, the C library's start
# files and the compiler's runtime.
DRIVER_QUERIES = ("-print-prog-name=cc1plus", "-print-prog-name=collect2",
                  "-print-file-name=crt1.o", "-print-libgcc-file-name")
# The CMake cache's tools that a build runs, beside those of its commands.
CACHE_TOOLS = re.compile(r"^CMAKE_(?:STRIP|OBJCOPY|COMMAND|MAKE_PROGRAM):[A-Z]*=(.*)$", re.MULTILINE)


def ninja(build: Path, *tool: str) -> list[str]:
    return call(["ninja", "-C", str(build), "-t", *tool], stdout="captured").output.splitlines()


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
        answers = [line for line in call(["sh", "-c", f"{link} {query}"], cwd=build, stdout="captured").output
                   .splitlines() if line]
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
    result = call(["dpkg", "-S", *sorted(resolved)], env=with_environment(LC_ALL="C"), stdout="captured",
                  check=False)
    if result.status != 0:
        fail("dpkg finds no package that holds a file that the build ran or read (it says which above)")
    packages = set()
    for line in result.output.splitlines():
        if re.match(r"(local )?diversion ", line):
            continue
        names, _, _ = line.partition(": ")
        packages.update(names.split(", "))
    return packages


def build_packages(preset: str) -> set[str]:
    """The Debian packages that made a build's program: those holding the
    tools that built it and stripped it, the headers it read, and what the
    compiler driver says it runs and links."""
    build = project.build_tree(preset)
    commands = ninja(build, "commands", project.PROGRAM)
    if not commands:
        fail(f"ninja has no commands that build {project.PROGRAM}")
    # The link alone, without the steps that follow it (a static program's
    # check among them).
    link = commands[-1].removeprefix(": && ").split(" && ", 1)[0]
    cache_tools = CACHE_TOOLS.findall((build / "CMakeCache.txt").read_text(encoding="utf-8"))
    # A musl built here, in the build tree, is named apart (built_sources).
    files = [file for file in command_programs(commands) + cache_tools + program_headers(build)
             + driver_files(build, link) if not Path(file).resolve().is_relative_to(project.ROOT)]
    return owners(files)


def installed_build_depends(release: Release) -> list[str]:
    """The Debian packages installed here that made the release, each with
    its version: the packages of the builds' programs, and those of the
    packaging tools: dpkg-deb with liblzma's xz, dpkg-shlibdeps, git archive,
    tar, gzip, zip where a zip is made, what builds the Windows installers
    where they are made, what writes the Arch Linux packages where they are
    made, and rpm where it is installed."""
    names = set()
    for target in release.targets:
        try:
            names |= build_packages(target.preset)
        except (Failure, OSError) as failure:
            raise Failure(f"{target.preset}: {failure}") from None
    architecture = project.build_architecture()
    names |= {"dpkg", f"liblzma5:{architecture}", "dpkg-dev", "git", "tar", "gzip"}
    kinds = {package.kind for target in release.targets for package in target.packages}
    if "zip" in kinds:
        names.add("zip")
    if "msi" in kinds:
        names |= owners(msi.tool_files())
    if "pkg.tar.zst" in kinds:
        names |= {*pacman.TOOL_PACKAGES, *(f"{library}:{architecture}" for library in pacman.TOOL_LIBRARIES)}
    if any(target.musl_root for target in release.targets):
        names |= set(musl_build_tools(release))
    if any(target.built_toolchain for target in release.targets):
        # The toolchain's compiler and its tools, which its wrappers in the
        # build tree run, and what built it.
        names |= set(targets.TOOLCHAIN_BUILD)
    rpm = call(["dpkg-query", "-W", "-f=${db:Status-Status}", "rpm"], stdout="captured", stderr="discarded",
               check=False)
    if rpm.output == "installed":
        names.add("rpm")
    return sorted(call(["dpkg-query", "-W", "-f=${binary:Package} (= ${Version})\n", *sorted(names)],
                       stdout="captured").output.splitlines())


def musl_build_tools(release: Release) -> list[str]:
    """What built the musl that some targets build from Debian's source,
    beside their compilers, which their programs' builds name."""
    return [tool.format(triple=target.triple) for target in release.targets if target.musl_root
            for tool in musl.TOOLS] + list(targets.MUSL_BUILD)


def built_sources(release: Release) -> list[str]:
    """The Debian source packages that the release built for its targets,
    musl or a toolchain, each with its version and the architecture it was
    built for."""
    found = set()
    for target in release.targets:
        if target.musl_root:
            fields = musl.built_from(target)
            if not fields:
                fail(f"{target.preset}: its musl, built from Debian's source, is not there")
            found.add(f"{fields[3]}:{fields[1]} (= {fields[2]})")
        if target.built_toolchain:
            built = toolchain.built_from(target.built_toolchain)
            if not built:
                fail(f"{target.preset}: its toolchain, built from Debian's sources, is not there")
            found |= {f"{source}:{arch} (= {version})" for source, arch, version in built}
    return sorted(found)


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


def write(release: Release, sums: dict[str, str]) -> None:
    """What made the release, as a Debian .buildinfo says it: the commit, the
    date, the machine's Debian and architecture, the version of every Debian
    package installed here that made the files and of those downloaded, the
    version of each Debian source package built here for a target and the
    architecture it was built for (Built-Source-Depends), and each file's
    SHA-256. It is not in SHA256SUMS: those bytes come from the
    commit alone, and must come out the same on any machine that makes them,
    while this names the versions of one machine, some of which need not
    reach the bytes at all."""
    buildinfo = deb822.BuildInfo()
    buildinfo["Format"] = "1.0"
    buildinfo["Source"] = project.NAME
    buildinfo["Version"] = project.project_version()
    buildinfo["Commit"] = release.built_from
    # A field of many values, as python3-debian writes one from a list of
    # its parts, which its hints of a paragraph's str values do not say.
    fields: Any = buildinfo
    fields["Checksums-Sha256"] = [
        {"sha256": sum_, "size": str((DIST / name).stat().st_size), "name": name} for name, sum_ in sums.items()]
    buildinfo["Build-Origin"] = call(["dpkg-vendor", "--query", "Vendor"], stdout="captured").output.strip()
    buildinfo["Build-Release"] = project.debian_release()
    buildinfo["Build-Architecture"] = project.build_architecture()
    for field, packages in (("Installed-Build-Depends", installed_build_depends(release)),
                            ("Downloaded-Build-Depends", downloaded_build_depends(release)),
                            ("Built-Source-Depends", built_sources(release))):
        # A release of some targets may have none of a field (no .deb, no
        # source built), and deb822 takes no empty field.
        if packages:
            buildinfo[field] = "\n" + ",\n".join(f" {package}" for package in packages)
    buildinfo["Environment"] = f'\n SOURCE_DATE_EPOCH="{release.epoch}"'
    (DIST / project.BUILDINFO.file_name).write_text(buildinfo.dump(), encoding="utf-8")
