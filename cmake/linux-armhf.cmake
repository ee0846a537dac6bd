# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 32-bit Arm hard-float Linux program (Debian:
# g++-arm-linux-gnueabihf, which targets ARMv7 with VFP) and, where qemu-user
# is installed, runs the tests under qemu-arm.
set(LINUX_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LINUX_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
