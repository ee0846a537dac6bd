# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Enters a fresh root as a machine of its own, for tools/in-fresh-debian,
and runs a command there.

A chroot leaves this machine's files one step away: its root user may
chroot again and walk out, and read whatever any user may (a home folder of
mode 755, say), or go through /proc/PID/root of mmdebstrap, which runs as
the same user. Here the root becomes the root of a mount namespace of its
own by pivot_root, and this machine's tree is detached from it; the command
is the first process of a PID namespace of its own, whose /proc shows its
processes alone: nothing in the root reaches a file outside it. Nor is the
process chrooted, so the command may make user namespaces of its own, as the
release does to build with no network. What the command leaves running ends
with it, as the PID namespace does.

usage: python3 -I -B enter.py ROOT COMMAND...
  (as the root's root, in the namespaces that mmdebstrap made it in; on
  amd64, as tools/in-fresh-debian runs)

Run by this machine's python3 with the standard library alone, and
standalone: once in the root it loads nothing more, and then the command is
the root's own.
"""

from __future__ import annotations

import ctypes
import os
import sys

CLONE_NEWNS = 0x00020000
CLONE_NEWPID = 0x20000000
MS_NOSUID = 0x2
MS_NODEV = 0x4
MS_NOEXEC = 0x8
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
MNT_DETACH = 2
# The system call's number on amd64, the one architecture that
# tools/in-fresh-debian runs on; the C library has no function for it.
SYS_PIVOT_ROOT = 155

LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.unshare.argtypes = [ctypes.c_int]
LIBC.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_void_p]
LIBC.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]
LIBC.syscall.argtypes = [ctypes.c_long, ctypes.c_char_p, ctypes.c_char_p]


def checked(status: int, what: str) -> None:
    """Stops, saying what failed and why, where a call failed."""
    if status != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"{what}: {os.strerror(error)}")


def enter(root: str) -> None:
    """Makes ROOT the / of a mount namespace of its own, with nothing of the
    rest of this machine's tree left in it, and a /proc of the PID namespace
    that this process is the first of."""
    path = os.fsencode(root)
    # What changes here stays here, and the root, with what is mounted in
    # it (/dev, /sys), becomes a mount that pivot_root can take.
    checked(LIBC.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "its mounts made private")
    checked(LIBC.mount(path, path, None, MS_BIND | MS_REC, None), f"{root} mounted on itself")
    checked(LIBC.mount(b"proc", path + b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, None),
            "a /proc of its own")
    os.chdir(path)
    # The old root is put on top of the new one, and then detached with all
    # under it, as pivot_root(2) describes.
    checked(LIBC.syscall(SYS_PIVOT_ROOT, b".", b"."), "pivot_root")
    checked(LIBC.umount2(b".", MNT_DETACH), "the machine's tree detached")
    os.chdir(b"/")


def main(words: list[str]) -> int:
    """Enters the root that the command line names and runs the command."""
    if len(words) < 2 or not words[0].startswith("/") or not words[1].startswith("/"):
        print(__doc__.split("usage: ", 1)[1].split("\n\n", 1)[0], file=sys.stderr)
        return 2
    try:
        checked(LIBC.unshare(CLONE_NEWNS | CLONE_NEWPID), "namespaces of its own")
        # Only a child is in the new PID namespace; this process waits for
        # it, outside the root, and exits as it did.
        child = os.fork()
        if not child:
            enter(words[0])
            os.execv(words[1], words[1:])
    except OSError as error:
        print(f"in-fresh-debian: cannot enter the root: {error.strerror}", file=sys.stderr)
        return 1
    return exit_code(os.waitpid(child, 0)[1])


def exit_code(status: int) -> int:
    """A process's wait status as a shell's exit status: 128 and the signal
    for one that a signal ended."""
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
