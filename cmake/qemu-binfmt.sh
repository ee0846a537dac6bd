#!/bin/sh
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Runs a command in a user namespace of its own whose binfmt_misc runs
# 64-bit Arm (aarch64) Linux programs with qemu-aarch64, through
# qemu-aarch64.sh beside this file: Debian's Wine for arm64 runs Windows on
# ARM64 programs that way on another processor. The machine's own binfmt_misc
# stays as it is: since Linux 6.7 each user namespace may mount one of its
# own, which the namespaces inside it use.
#
# usage: qemu-binfmt.sh ROOT COMMAND [ARGUMENT...]
#   ROOT    the root of aarch64's files that the programs load: its /usr
#           lies under this machine's in the namespace
#
# The namespace's /usr is an overlay of the machine's on ROOT's, so that an
# aarch64 program finds its dynamic loader (/lib, which is /usr/lib) and its
# libraries (/usr/lib/aarch64-linux-gnu) where they are on an arm64 machine,
# while the machine's own files stay on top. qemu's own way, its -L prefix,
# would show the program ROOT for every path that ROOT has, / among them:
# Wine, which finds a folder's drive by the inode of each folder above it,
# would then find none for the folders of the build.
#
# Registering needs root of the namespace, which the command then runs
# without: a namespace inside it maps the caller's own user and group back,
# so that the command owns what the caller owns (Wine refuses a prefix that
# is not its user's). The interpreter is opened as it is registered (F), and
# is given the program's argv[0] (P).
set -u
[ $# -ge 2 ] || { echo "usage: qemu-binfmt.sh ROOT COMMAND [ARGUMENT...]" >&2; exit 2; }
root=$(cd "$1" && pwd) || exit 2
shift
interpreter=$(cd "$(dirname "$0")" && pwd)/qemu-aarch64.sh
# An ELF file of aarch64's, 64-bit and little-endian, an executable or a
# position-independent one, as qemu-user's own registration matches it.
magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# shellcheck disable=SC2016 # expanded by the shell in the namespace
exec unshare --user --map-root-user --mount -- /bin/sh -c '
    rule=$1 uid=$2 gid=$3 root=$4 interpreter=$5
    shift 5
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
        printf "%s" "$rule" >/proc/sys/fs/binfmt_misc/register || {
        echo "qemu-binfmt.sh: cannot register $interpreter, which must be a program, in a binfmt_misc of" \
            "a user namespace (that needs Linux 6.7 or later)" >&2
        exit 2
    }
    mount -t overlay overlay -o "lowerdir=/usr:$root/usr" /usr || {
        echo "qemu-binfmt.sh: cannot lay /usr over $root/usr in a user namespace (overlayfs)" >&2
        exit 2
    }
    exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"' \
    qemu-binfmt.sh ":makeincrementor-aarch64:M::$magic:$mask:$interpreter:PF" "$(id -u)" "$(id -g)" \
    "$root" "$interpreter" "$@"
