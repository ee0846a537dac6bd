# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a Windows console program with MinGW-w64 and, where Wine is
# installed, runs the cross-built tests under it. The target's preset gives
# MAKEINCREMENTOR_TRIPLE (MinGW-w64's triple, e.g. i686-w64-mingw32) and
# MAKEINCREMENTOR_PROCESSOR (as Windows names it: x86, AMD64).

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-parameters.cmake)
makeincrementor_toolchain_parameters(REQUIRED MAKEINCREMENTOR_TRIPLE MAKEINCREMENTOR_PROCESSOR)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MAKEINCREMENTOR_PROCESSOR})

# The POSIX thread model gives the C++ library the std::mutex that
# GoogleTest needs; the program links its runtime statically either way.
# A missing compiler is said before anything is compiled, by the Debian
# package that brings it: i686-w64-mingw32 is g++-mingw-w64-i686-posix.
include(${CMAKE_CURRENT_LIST_DIR}/missing-tool.cmake)
find_program(MINGW_CXX ${MAKEINCREMENTOR_TRIPLE}-g++-posix)
if(NOT MINGW_CXX)
  string(REGEX REPLACE "-w64-mingw32$" "" mingw_package_arch ${MAKEINCREMENTOR_TRIPLE})
  string(REPLACE "_" "-" mingw_package_arch ${mingw_package_arch})
  makeincrementor_missing_tool("${MAKEINCREMENTOR_TRIPLE}-g++-posix was not found"
    g++-mingw-w64-${mingw_package_arch}-posix windows)
endif()
set(CMAKE_C_COMPILER ${MAKEINCREMENTOR_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_CXX})

set(CMAKE_FIND_ROOT_PATH /usr/${MAKEINCREMENTOR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs in the build tree and leaves the home folder alone: a Wine
# prefix of the build tree's own, and folders there for what Wine and the
# libraries it loads keep for a user. The cache holds the fonts that Wine
# loads: in an empty environment there is no home folder to find, and a
# normal user cannot write the system's font cache, so fontconfig would
# complain on the program's standard error. Wine's menu builder, which would
# write menu entries and file types for a desktop, stays off. The runtime
# folder serves no display: where the environment names none, Wine's Wayland
# driver (Wine 10, Debian 13) says so as an error on every start.
# Wine 10's wineboot and wineserver abort ("free(): invalid pointer") where
# TMPDIR is set, as in a build that has a temporary folder of its own: Wine
# runs without it.
# WINEDEBUG=-all keeps Wine's diagnostics off the programs' output. Debian's
# wine runs a 64-bit program with wine64 by itself. A cache entry, so that
# scripts can ask the build how it runs its programs.
find_program(WINE wine)
find_program(WINESERVER wineserver)
if(WINE AND WINESERVER)
  set(MAKEINCREMENTOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(wine_environment
    env -u TMPDIR WINEPREFIX=${MAKEINCREMENTOR_WINEPREFIX} XDG_CACHE_HOME=${MAKEINCREMENTOR_WINEPREFIX}/cache
        XDG_CONFIG_HOME=${MAKEINCREMENTOR_WINEPREFIX}/config XDG_DATA_HOME=${MAKEINCREMENTOR_WINEPREFIX}/data
        XDG_RUNTIME_DIR=${MAKEINCREMENTOR_WINEPREFIX}/runtime
        WINEDLLOVERRIDES=winemenubuilder.exe=d WINEDEBUG=-all)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_environment} ${WINE}
    CACHE STRING "The command that runs this build's programs on the build machine")
  # The server of the prefix, in the same environment.
  set(MAKEINCREMENTOR_WINESERVER ${wine_environment} ${WINESERVER})
endif()
