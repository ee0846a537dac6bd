# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 32-bit Arm hard-float Linux program (ARMv7 with VFP) against
# Debian's musl for armhf (musl-dev:armhf) with the armhf cross compiler
# (g++-arm-linux-gnueabihf), and runs its tests under qemu-arm.
set(LINUX_MUSL_TRIPLE arm-linux-musleabihf)
set(LINUX_MUSL_DEBIAN_ARCH armhf)
set(LINUX_MUSL_COMPILER_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LINUX_MUSL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
