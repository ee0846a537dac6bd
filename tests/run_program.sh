#!/bin/sh
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Runs the built program the way a user or a script would and checks its exit
# status, the exact bytes of its standard output and its standard error.
#
# usage: run_program.sh CASE C_LIBRARY PROGRAM COMMAND...
#        run_program.sh --list
#   CASE       one of the cases below
#   C_LIBRARY  glibc, musl or windows: the C library the program is built
#              with, which words the error messages (and, on Windows, writes
#              text streams with CRLF line ends)
#   PROGRAM    the built program
#   COMMAND    the program, after the emulator that runs it, if any; for the
#              cases that need a helper, the helper and then the program
# Where MAKEINCREMENTOR_TESTED_PROGRAM is set, its words, separated by ";",
# take the place of PROGRAM in COMMAND: another build of the program, a
# packaged one, say, with what runs it before it (chroot ROOT, say), which
# the emulator and the helpers run as they would the built one.
# A case that cannot run here exits 77, saying why. --list prints the cases,
# which the build registers every one of, each line a case and the helper
# that runs the program (a program of the build's, with its arguments), if
# it needs one.
# shellcheck disable=SC2317 # the cases are functions, called by their names
set -u

cases='
plain
arguments
stdin-closed
empty-environment
stdout-full
stdout-closed
stdout-full-line-buffered
stdout-full-unbuffered
terminal-hung-up hung_up_terminal
stdout-close-eio failing_close EIO
stdout-close-enospc failing_close ENOSPC
broken-pipe-ignored
broken-pipe-default
launcher-no-stdout windows_launcher no-stdout
launcher-no-handles windows_launcher no-handles
launcher-closed-pipe windows_launcher closed-pipe
memcheck
'

# The function that runs a case.
function_of() {
    echo "case_$1" | tr - _
}

if [ "${1-}" = --list ]; then
    # A case that is not listed would never run, and one without a function
    # would fail wherever it ran.
    listed=$(printf '%s' "$cases" | sed -n 's/^\([^ ]\{1,\}\).*/case_\1/p' | tr - _ | LC_ALL=C sort)
    defined=$(sed -n 's/^\(case_[a-z0-9_]*\)() {$/\1/p' "$0" | LC_ALL=C sort)
    if [ "$listed" != "$defined" ]; then
        echo "run_program.sh: the cases listed are not those that have a function" >&2
        exit 2
    fi
    printf '%s' "$cases" | sed '/^$/d'
    exit 0
fi

case_name=$1
c_library=$2
built=$3
shift 3
if [ -n "${MAKEINCREMENTOR_TESTED_PROGRAM+set}" ]; then
    [ -n "$MAKEINCREMENTOR_TESTED_PROGRAM" ] || { echo "run_program.sh: MAKEINCREMENTOR_TESTED_PROGRAM is empty" >&2; exit 2; }
    found=
    for word in "$@"; do
        shift
        if [ "$word" = "$built" ]; then
            found=yes
            set -f
            IFS=';'
            # shellcheck disable=SC2086 # its words
            set -- "$@" $MAKEINCREMENTOR_TESTED_PROGRAM
            unset IFS
            set +f
        else
            set -- "$@" "$word"
        fi
    done
    # Else the built program would run in its place.
    [ -n "$found" ] || { echo "run_program.sh: the command does not run $built" >&2; exit 2; }
fi

skip() {
    echo "skipped: $*"
    exit 77
}

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# What the program prints, with the line ends of its C library: written
# anew, not copied, which would keep the mode of a read-only source tree.
expected_output=$(dirname "$0")/expected-output
if [ "$c_library" = windows ]; then
    eol='\r\n'
    sed 's/$/\r/' "$expected_output" >"$work/lines" || exit 2
else
    eol='\n'
    cat "$expected_output" >"$work/lines" || exit 2
fi
cat "$work/lines" >"$work/expected.out"
: >"$work/expected.err"
expected_status=0

# The C library's text for an error number, as strerror gives it.
error_text() {
    case $c_library:$1 in
    musl:EIO) echo 'I/O error' ;;
    *:EIO) echo 'Input/output error' ;;
    *:ENOSPC) echo 'No space left on device' ;;
    *:EBADF) echo 'Bad file descriptor' ;;
    *:EPIPE) echo 'Broken pipe' ;;
    esac
}

# Standard output that cannot be written: the program must say why on
# standard error and fail.
write_error() {
    : >"$work/expected.out"
    printf 'makeIncrementor: write error: %s%b' "$(error_text "$1")" "$eol" >"$work/expected.err"
    expected_status=1
}

# stdbuf sets the buffering of glibc's and musl's streams through a library
# that this machine's loader preloads into the program it starts.
need_native_dynamic_program() {
    [ "$c_library" != windows ] || skip "stdbuf sets the buffering of Linux programs only"
    [ $# -eq 1 ] || skip "stdbuf cannot preload a library of this machine into an emulated program"
    # ldd lists the libraries of a dynamically linked program only.
    case $(ldd "$1" 2>&1) in
    *'=>'*) ;;
    *) skip "stdbuf cannot preload its library into a static program" ;;
    esac
}

need_posix() {
    [ "$c_library" != windows ] || skip "$*"
}

# Leaves file descriptor 4 open on a pipe that nobody reads. A FIFO opened
# read-write (as Linux allows) is the reader while 4 is opened for writing,
# then goes away, so the first write fails for certain rather than by a race
# with a reader process that exits.
open_broken_pipe() {
    mkfifo "$work/pipe" || exit 2
    # shellcheck disable=SC2094 # opening both ends of the FIFO is the point
    exec 3<>"$work/pipe" 4>"$work/pipe" 3<&-
}

# Every write succeeds and then the close of standard output fails with error
# $1, as when a network or FUSE file system reports only at the close that it
# could not store what it took. The rest is the helper that makes the close
# fail, the error for it and the program.
close_fails() {
    need_posix "Windows has no seccomp filters to make a close fail"
    write_error "$1"
    cat "$work/lines" >"$work/expected.out"
    shift
    "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -ne 77 ] || skip "$(cat "$work/err")"
    return "$status"
}

case_plain() {
    "$@" >"$work/out" 2>"$work/err"
}
case_arguments() {
    "$@" --help -v 42 '' 'two words' >"$work/out" 2>"$work/err"
}
case_stdin_closed() {
    "$@" <&- >"$work/out" 2>"$work/err"
}
case_empty_environment() {
    env -i "$@" >"$work/out" 2>"$work/err"
}
case_stdout_full() {
    write_error ENOSPC
    "$@" >/dev/full 2>"$work/err"
}
case_stdout_closed() {
    # Wine gives a Windows program a handle of its own on a closed descriptor.
    need_posix "a closed descriptor is not a missing handle under Wine; launcher-no-stdout tries that"
    write_error EBADF
    "$@" >&- 2>"$work/err"
}
# Each line is written as it is printed, so the last flush has nothing left
# to write and succeeds; only the stream's error flag still knows.
case_stdout_full_line_buffered() {
    need_native_dynamic_program "$@"
    write_error ENOSPC
    stdbuf -oL "$@" >/dev/full 2>"$work/err"
}
case_stdout_full_unbuffered() {
    need_native_dynamic_program "$@"
    write_error ENOSPC
    stdbuf -o0 "$@" >/dev/full 2>"$work/err"
}
# COMMAND is the pseudo-terminal helper and then the program. A terminal is
# buffered by line.
case_terminal_hung_up() {
    need_posix "Windows has no pseudo-terminals to hang up"
    write_error EIO
    "$@" 2>"$work/err"
}
case_stdout_close_eio() {
    close_fails EIO "$@"
}
case_stdout_close_enospc() {
    close_fails ENOSPC "$@"
}
# The disposition of SIGPIPE is set here, not inherited from whoever runs
# the tests, since a shell cannot undo an ignored signal it started with.
case_broken_pipe_ignored() {
    write_error EPIPE
    open_broken_pipe
    env --ignore-signal=PIPE "$@" >&4 2>"$work/err"
}
case_broken_pipe_default() {
    if [ "$c_library" = windows ]; then
        # Windows has no SIGPIPE: the write fails like any other.
        write_error EPIPE
    else
        # As with any utility, SIGPIPE at its default ends the process quietly.
        : >"$work/expected.out"
        expected_status=$((128 + 13))
    fi
    open_broken_pipe
    env --default-signal=PIPE "$@" >&4 2>"$work/err"
}
# COMMAND is the Windows launcher, the way it hands the program its standard
# handles, and the program. Standard error is the launcher's own, and nothing
# but the launcher may write to its standard output.
need_windows() {
    [ "$c_library" = windows ] || skip "the launcher that hands over Windows' standard handles is a Windows program"
}

case_launcher_no_stdout() {
    need_windows
    write_error EBADF
    "$@" >"$work/out" 2>"$work/err"
}
case_launcher_no_handles() {
    need_windows
    # With no standard error either, only the exit status can tell.
    write_error EBADF
    : >"$work/expected.err"
    "$@" >"$work/out" 2>"$work/err"
}
case_launcher_closed_pipe() {
    need_windows
    write_error EPIPE
    "$@" >"$work/out" 2>"$work/err"
}
# MAKEINCREMENTOR_SANITIZED is set for a program built with the sanitizers.
case_memcheck() {
    [ -z "${MAKEINCREMENTOR_SANITIZED-}" ] ||
        skip "memcheck cannot watch a program built with AddressSanitizer, which watches it itself"
    [ $# -eq 1 ] || skip "valgrind watches this machine's programs only, and this one runs under an emulator"
    command -v valgrind >/dev/null || skip "valgrind is not installed (Debian: apt-get install valgrind)"
    valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
        --log-file="$work/valgrind.log" "$@" >"$work/out" 2>"$work/err"
}

function=$(function_of "$case_name")
if ! printf '%s' "$cases" | grep -q "^$case_name\( \|$\)" || ! grep -q "^$function() {" "$0"; then
    echo "run_program.sh: unknown case '$case_name'" >&2
    exit 2
fi
"$function" "$@"
status=$?
[ -e "$work/out" ] || : >"$work/out"

failed=0
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status: expected $expected_status, got $status"
    failed=1
fi
if ! cmp -s "$work/expected.out" "$work/out"; then
    # The lines that the program prints are those of one file alone.
    if cmp -s "$work/expected.out" "$work/lines"; then
        echo "standard output differs from tests/expected-output (with this C library's line ends); expected, then got:"
    else
        echo "standard output differs; expected, then got:"
    fi
    od -c "$work/expected.out"
    od -c "$work/out"
    failed=1
fi
if ! cmp -s "$work/expected.err" "$work/err"; then
    echo "standard error differs; expected, then got:"
    od -c "$work/expected.err"
    od -c "$work/err"
    failed=1
fi
if [ "$failed" -ne 0 ] && [ -s "$work/valgrind.log" ]; then
    cat "$work/valgrind.log"
fi
[ "$failed" -eq 0 ] && echo "$case_name: ok"
exit "$failed"
