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

# Wine runs the build's programs through wine.sh, in prefixes of the build
# tree's own. A cache entry, so that scripts can ask the build how it runs
# its programs.
find_program(WINE wine)
find_program(WINESERVER wineserver)
if(WINE AND WINESERVER)
  # A build tree configured before wine.sh ran Wine itself, in one prefix.
  if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "(^|;)WINEPREFIX=")
    unset(CMAKE_CROSSCOMPILING_EMULATOR CACHE)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR}/wine ${WINE} ${WINESERVER}
    CACHE STRING "The command that runs this build's programs on the build machine")
  set(MAKEINCREMENTOR_WINE ON)
endif()
