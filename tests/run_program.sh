#!/bin/sh
# Runs the built program the way a user or a script would and checks its exit
# status, the exact bytes of its standard output and its standard error.
#
# usage: run_program.sh CASE LINE_END PROGRAM...
#   CASE      one of the cases below
#   LINE_END  lf, or crlf for a Windows program, whose C runtime writes
#             standard output in text mode
#   PROGRAM   the program, after any emulator that runs it
set -u

case_name=$1
line_end=$2
shift 2

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

if [ "$line_end" = crlf ]; then
    printf '13\r\n15\r\n15\r\n' >"$work/expected.out"
else
    printf '13\n15\n15\n' >"$work/expected.out"
fi
: >"$work/expected.err"
expected_status=0

# Standard output that cannot be written; only a POSIX shell can set these up.
write_error() {
    : >"$work/expected.out"
    printf 'makeIncrementor: write error: %s\n' "$1" >"$work/expected.err"
    expected_status=1
}

# Leaves file descriptor 4 open on a pipe that nobody reads. A FIFO opened
# read-write (as Linux allows) is the reader while 4 is opened for writing,
# then goes away, so the first write fails for certain rather than by a race
# with a reader process that exits.
open_broken_pipe() {
    mkfifo "$work/pipe" || exit 2
    exec 3<>"$work/pipe" 4>"$work/pipe" 3<&-
}

case $case_name in
plain)
    "$@" >"$work/out" 2>"$work/err" ;;
arguments)
    "$@" --help -v 42 '' 'two words' >"$work/out" 2>"$work/err" ;;
stdin-closed)
    "$@" <&- >"$work/out" 2>"$work/err" ;;
empty-environment)
    env -i "$@" >"$work/out" 2>"$work/err" ;;
stdout-full)
    write_error 'No space left on device'
    "$@" >/dev/full 2>"$work/err" ;;
stdout-closed)
    write_error 'Bad file descriptor'
    "$@" >&- 2>"$work/err" ;;
broken-pipe-ignored)
    write_error 'Broken pipe'
    open_broken_pipe
    (trap '' PIPE; exec "$@" >&4 2>"$work/err") ;;
broken-pipe-default)
    # As with any utility, SIGPIPE at its default ends the process quietly.
    : >"$work/expected.out"
    expected_status=$((128 + 13))
    open_broken_pipe
    "$@" >&4 2>"$work/err" ;;
*)
    echo "run_program.sh: unknown case '$case_name'" >&2
    exit 2 ;;
esac
status=$?
[ -e "$work/out" ] || : >"$work/out"

failed=0
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status: expected $expected_status, got $status"
    failed=1
fi
if ! cmp -s "$work/expected.out" "$work/out"; then
    echo "standard output differs; expected, then got:"
    od -c "$work/expected.out"
    od -c "$work/out"
    failed=1
fi
if ! cmp -s "$work/expected.err" "$work/err"; then
    echo "standard error differs; expected, then got:"
    cat "$work/expected.err"
    cat "$work/err"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "$case_name: ok"
exit "$failed"
