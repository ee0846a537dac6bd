# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Configures, builds and tests release targets afresh, each in build/PRESET,
with the commands that the release runs for each (targets.build_and_test),
after the musl or the toolchain that a target builds from Debian's sources
(musl.py, toolchain.py)."""

from __future__ import annotations

import argparse

from . import musl, targets, toolchain
from .commands import call, describe, say


def build_sources(target: targets.Target) -> None:
    """What the target builds from Debian's sources before it is built: its
    musl, or its toolchain with the Wine that runs its programs."""
    if target.musl_root:
        say(f"{target.preset}: {musl.make(target)}")
    if target.built_toolchain:
        toolchain.build(target.built_toolchain)


def main(words: list[str]) -> int:
    """Builds and tests each target that the command line names."""
    parser = argparse.ArgumentParser(prog="tools/build-target", description=__doc__)
    parser.add_argument("presets", nargs="+", metavar="PRESET",
                        choices=[target.preset for target in targets.targets()],
                        help="a release target's preset (tools/project presets lists them)")
    for preset in parser.parse_args(words).presets:
        build_sources(targets.target(preset))
        for command in targets.build_and_test(preset):
            print(f"build-target: {describe(command)}", flush=True)
            call(command)
        print(f"build-target: {preset}: built and tested", flush=True)
    return 0
