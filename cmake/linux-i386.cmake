# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 32-bit x86 Linux program (Debian: g++-i686-linux-gnu) and,
# where qemu-user is installed, runs the tests under qemu-i386. An x86-64
# kernel may run the program itself, but not every kernel has 32-bit support
# built in, and qemu keeps the test runs the same as for the Arm targets.
set(LINUX_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINUX_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
