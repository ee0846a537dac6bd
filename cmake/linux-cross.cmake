# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a Linux program against Debian's cross C library and, where
# qemu-user is installed, runs its tests under qemu. The target's preset
# gives MAKEINCREMENTOR_ARCH, whose row of architectures.json names the GNU
# triple of Debian's g++-TRIPLE package (which brings the compiler and the
# target's C library), the processor as `uname -m` says it on the target,
# and the qemu-user program for the target.

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-parameters.cmake)
makeincrementor_toolchain_parameters(REQUIRED MAKEINCREMENTOR_ARCH)
makeincrementor_architecture(gnu uname qemu)
set(MAKEINCREMENTOR_TRIPLE ${MAKEINCREMENTOR_GNU})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MAKEINCREMENTOR_UNAME})

# A missing compiler is said before anything is compiled, by the Debian
# package that brings it (and with it the target's C library).
include(${CMAKE_CURRENT_LIST_DIR}/missing-tool.cmake)
find_program(linux_cross_gxx ${MAKEINCREMENTOR_TRIPLE}-g++ NO_CACHE)
if(NOT linux_cross_gxx)
  makeincrementor_missing_tool("${MAKEINCREMENTOR_TRIPLE}-g++ was not found" g++-${MAKEINCREMENTOR_TRIPLE} linux)
endif()

# Debian names its cross compilers and their binutils by the triple, so CMake
# finds strip, objcopy and the rest from the compiler's prefix. GoogleTest
# needs the C compiler as well.
set(CMAKE_C_COMPILER ${MAKEINCREMENTOR_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MAKEINCREMENTOR_TRIPLE}-g++)

# The target's own C library and headers, from Debian's cross packages. Build
# tools are still the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${MAKEINCREMENTOR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Named outright rather than left to binfmt_misc, which many build machines
# and containers do not have mounted. -L makes qemu look for the program's
# loader and libraries in the same tree the compiler linked against. That
# loader still searches /lib/TRIPLE, which is not in that tree, and qemu then
# falls back to this machine's own /lib/TRIPLE: where libc6:ARCH is installed
# (of another version than the cross one) the two C libraries mix and the
# program dies. LD_LIBRARY_PATH, which the loader searches first, keeps it in
# the tree. A cache entry, so that a user can name another emulator and
# scripts can ask the build how it runs its programs.
find_program(LINUX_CROSS_QEMU_PROGRAM ${MAKEINCREMENTOR_QEMU})
if(LINUX_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_CROSS_QEMU_PROGRAM} -L /usr/${MAKEINCREMENTOR_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${MAKEINCREMENTOR_TRIPLE}/lib
    CACHE STRING "The command that runs this build's programs on the build machine")
endif()
