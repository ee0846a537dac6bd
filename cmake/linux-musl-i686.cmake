# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 32-bit x86 Linux program against Debian's musl for i386
# (musl-dev:i386) with the i686 cross compiler (g++-i686-linux-gnu), and runs
# its tests under qemu-i386, as for the i386 .deb.
set(LINUX_MUSL_TRIPLE i386-linux-musl)
set(LINUX_MUSL_DEBIAN_ARCH i386)
set(LINUX_MUSL_COMPILER_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINUX_MUSL_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
