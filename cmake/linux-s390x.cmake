# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 64-bit IBM Z Linux program (Debian: g++-s390x-linux-gnu) and,
# where qemu-user is installed, runs the tests under qemu-s390x: the one
# big-endian machine the program is built for.
set(LINUX_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LINUX_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
