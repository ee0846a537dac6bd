# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Configures, builds and tests release targets afresh, each in build/PRESET,
with the commands that the release runs for each (targets.build_and_test),
after the musl that a target builds from Debian's source (musl.py)."""

from __future__ import annotations

import argparse

from . import musl, targets
from .commands import call, describe


def main(words: list[str]) -> int:
    """Builds and tests each target that the command line names."""
    parser = argparse.ArgumentParser(prog="tools/build-target", description=__doc__)
    parser.add_argument("presets", nargs="+", metavar="PRESET",
                        choices=[target.preset for target in targets.targets()],
                        help="a release target's preset (tools/project presets lists them)")
    for preset in parser.parse_args(words).presets:
        if targets.target(preset).musl_root:
            print(f"build-target: {preset}: {musl.make(targets.target(preset))}", flush=True)
        for command in targets.build_and_test(preset):
            print(f"build-target: {describe(command)}", flush=True)
            call(command)
        print(f"build-target: {preset}: built and tested", flush=True)
    return 0
