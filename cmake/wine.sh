#!/bin/sh
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Runs a Windows program of the build under Wine, in a Wine prefix of the
# build tree's that is the user's own and that the Wine installed now made,
# and leaves nothing of Wine's in /tmp once its server has gone.
#
# usage: wine.sh FOLDER WINE WINESERVER [PROGRAM [ARGUMENT...]]
#   FOLDER      the build tree's folder of prefixes
#   WINE        Wine, and WINESERVER its server
#   PROGRAM     run under Wine with its arguments, the status its own; with
#               none, the prefix is only made
#
# Wine refuses a prefix that is not the user's: each has its own, so that
# root can run the programs of a normal user's build and the user can go on
# after. Root's stays, as root's files do in a tree where root has worked: a
# prefix made anew for each run would cost wineboot's half a minute each
# time that no other run is left. Wine brings a prefix up to date for a new
# version but not for a new architecture: one made before wine32 was
# installed lacks the 32-bit kernel32.dll. So a prefix is named for the Wine
# packages installed, with their versions and architectures, and for Wine's
# own programs that it runs, which a new Wine replaces (one unpacked for
# another processor is no package of this machine's), and one of the user's
# for other packages goes when a new one is made.
#
# Debian's Wine puts its server's socket and lock in a folder that it makes
# with mkdtemp in /tmp (in /run/user/UID where that exists) and names in the
# prefix's file wineserver, which later runs read; Debian 12's would make it
# in TMPDIR instead, but Debian 13's aborts ("free(): invalid pointer")
# where TMPDIR is set, so Wine runs without it. The folder stays when the
# server ends: the last of these runs to end, with no other left, waits for
# the server and removes it. The file stays, for Wine's processes that start
# side by side would each make a folder of their own where there is none.
# A lock that the runs share, a file of the user's beside the prefixes,
# keeps that and the making of the prefix from happening while another runs:
# test discovery and tests in parallel start side by side.
#
# Around Wine: folders in the prefix for what Wine and the libraries that it
# loads keep for a user, who may have no home folder or one that a build
# should leave alone. The cache holds the fonts that Wine loads: in an empty
# environment there is no home folder to find, and a normal user cannot
# write the system's font cache, so fontconfig would complain on the
# program's standard error. Its folder is there before Wine's first process:
# where the system's font cache is out of date, Wine's processes, which start
# side by side, each write one, and each makes that folder if it is missing;
# one that finds it made by another in the meantime falls back to one in the
# home folder. The runtime folder serves no display: where the environment
# names none, Wine's Wayland driver (Wine 10, Debian 13) says so as an error
# on every start. Wine's menu builder, which would write menu entries and
# file types for a desktop, stays off, and WINEDEBUG=-all keeps Wine's
# diagnostics off the program's output. Debian's wine runs a 64-bit program
# with wine64 by itself.
set -u
[ $# -ge 3 ] || { echo "usage: wine.sh FOLDER WINE WINESERVER [PROGRAM [ARGUMENT...]]" >&2; exit 2; }
folder=$1 wine=$2 wineserver=$3
shift 3

installed=$(ls -lLn "$wine" "$wineserver")
if command -v dpkg-query >/dev/null; then
    # shellcheck disable=SC2016 # dpkg-query's fields
    installed="$installed
$(dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} ${Version}\n' 'wine*' 'libwine*' 2>/dev/null)"
fi
user=$(id -u)
prefix=$folder/$user-$(printf '%s\n' "$installed" | cksum | cut -d' ' -f1)
made=$prefix/made

unset TMPDIR
export WINEPREFIX="$prefix" XDG_CACHE_HOME="$prefix/cache" XDG_CONFIG_HOME="$prefix/config" \
    XDG_DATA_HOME="$prefix/data" XDG_RUNTIME_DIR="$prefix/runtime" \
    WINEDLLOVERRIDES=winemenubuilder.exe=d WINEDEBUG=-all

fail() {
    echo "wine.sh: $*" >&2
    exit 2
}

# What Wine says as it makes the prefix is kept out of the program's output,
# unless it fails.
make_prefix() {
    rm -rf "$folder/$user-"*
    mkdir -p "$prefix/cache/fontconfig" || fail "cannot make $prefix"
    if ! { "$wine" wineboot -i && "$wineserver" -w; } >"$folder/$user.log" 2>&1 9>&-; then
        cat "$folder/$user.log" >&2
        fail "Wine could not make the prefix $prefix"
    fi
    : >"$made"
    rm -f "$folder/$user.log"
}

# Wine's own processes, services.exe and winedevice.exe among them, which
# the first process of a server starts, keep that process's standard error
# as long as the server lives, and what they say goes there: under
# qemu-user, winedevice.exe and svchost.exe at times die of a segmentation
# fault as the server ends, and qemu says so on it, in the standard error of
# whichever program of the build happened to start the server. So the server and those
# processes are started here, by a program of Wine's with its output in a
# log of the prefix, before any program of the build runs. The server stays
# a minute after its last program (-p60), time enough for the next test,
# and the last of these runs stops it; one left by a run that was killed
# goes by itself.
linger=60
serve() {
    if ! { "$wineserver" -p$linger; "$wine" cmd.exe /c exit; } >>"$prefix/server.log" 2>&1 9>&-; then
        cat "$prefix/server.log" >&2
        fail "Wine's server did not start in $prefix"
    fi
}

# Whether the prefix's server runs: it holds a POSIX lock on the file lock
# of its folder as long as it lives, which /proc/locks lists by device and
# inode.
serving() {
    server=$(cat "$prefix/wineserver" 2>/dev/null) || return 1
    case $server in
    wine-??????) ;;
    *) return 1 ;;
    esac
    for lock in "/tmp/$server"/server-*/lock; do
        # shellcheck disable=SC2046 # the device's number and the inode
        set -- $(stat -c '%d %i' "$lock" 2>/dev/null)
        [ $# -eq 2 ] || continue
        # The device's major and minor numbers, as Linux encodes them.
        file=$(printf '%02x:%02x:%s' $((($1 >> 8) & 0xfff)) $((($1 & 0xff) | (($1 >> 12) & 0xfff00))) "$2")
        grep -q "POSIX *ADVISORY *WRITE [0-9]* $file " /proc/locks && return 0
    done
    return 1
}

leave() {
    "$wineserver" -k >>"$prefix/server.log" 2>&1 9>&-
    "$wineserver" -w 9>&-
    server=$(cat "$prefix/wineserver" 2>/dev/null)
    case $server in
    wine-??????) rm -rf "/tmp/$server" ;;
    esac
}

mkdir -p "$folder" || fail "cannot make $folder"
exec 9>>"$folder/$user.lock" || fail "cannot open $folder/$user.lock"
while :; do
    flock -s 9 || fail "cannot lock $folder/$user.lock"
    [ ! -e "$made" ] || ! serving || break
    flock -x 9 || fail "cannot lock $folder/$user.lock"
    [ -e "$made" ] || make_prefix
    serving || serve
done
status=0
if [ $# -gt 0 ]; then
    "$wine" "$@" 9>&-
    status=$?
fi
if flock -x -n 9; then
    leave
fi
exit "$status"
