#!/bin/sh
# Runs the built program the way a user or a script would and checks its exit
# status, the exact bytes of its standard output and its standard error.
#
# usage: run_program.sh CASE LINE_END PROGRAM...
#   CASE      one of the cases below
#   LINE_END  lf, or crlf for a Windows program, whose C runtime writes
#             standard output and standard error in text mode
#   PROGRAM   the program, after any emulator that runs it
# The terminal-hung-up case runs the program through the helper named by
# HUNG_UP_TERMINAL.
set -u

case_name=$1
line_end=$2
shift 2

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

if [ "$line_end" = crlf ]; then
    eol='\r\n'
else
    eol='\n'
fi
printf '13%b15%b15%b' "$eol" "$eol" "$eol" >"$work/expected.out"
: >"$work/expected.err"
expected_status=0

# Standard output that cannot be written: the program must say why on
# standard error and fail.
write_error() {
    : >"$work/expected.out"
    printf 'makeIncrementor: write error: %s%b' "$1" "$eol" >"$work/expected.err"
    expected_status=1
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
# Each line is written as it is printed, so the last flush has nothing left
# to write and succeeds; only the stream's error flag still knows.
stdout-full-line-buffered)
    write_error 'No space left on device'
    stdbuf -oL "$@" >/dev/full 2>"$work/err" ;;
stdout-full-unbuffered)
    write_error 'No space left on device'
    stdbuf -o0 "$@" >/dev/full 2>"$work/err" ;;
terminal-hung-up)
    write_error 'Input/output error'
    "$HUNG_UP_TERMINAL" "$@" 2>"$work/err" ;;
# The disposition of SIGPIPE is set here, not inherited from whoever runs
# the tests, since a shell cannot undo an ignored signal it started with.
broken-pipe-ignored)
    write_error 'Broken pipe'
    open_broken_pipe
    env --ignore-signal=PIPE "$@" >&4 2>"$work/err" ;;
broken-pipe-default)
    # As with any utility, SIGPIPE at its default ends the process quietly.
    : >"$work/expected.out"
    expected_status=$((128 + 13))
    open_broken_pipe
    env --default-signal=PIPE "$@" >&4 2>"$work/err" ;;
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
    od -c "$work/expected.err"
    od -c "$work/err"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "$case_name: ok"
exit "$failed"
