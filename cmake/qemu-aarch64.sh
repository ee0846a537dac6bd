#!/bin/sh
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What qemu-binfmt.sh's binfmt_misc runs an aarch64 program with: binfmt_misc
# gives the program's path, its argv[0] and its arguments. The processor is
# named here, not in the environment, which a test may empty (env -i): with
# qemu's default model, and with "max", Wine's ntdll, whose code is marked
# for branch target identification, hangs; on a Neoverse N1, which has no
# such marks to check, it runs.
path=$1 argv0=$2
shift 2
QEMU_CPU=neoverse-n1 exec qemu-aarch64 -0 "$argv0" "$path" "$@"
