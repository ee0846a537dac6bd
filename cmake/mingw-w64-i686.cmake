# Cross-builds a 32-bit x86 Windows console program with MinGW-w64
# (Debian: g++-mingw-w64-i686-posix) and, where Wine is installed, runs the
# cross-built tests under it; elsewhere they are built and skipped.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The POSIX thread model gives the C++ library the std::mutex that
# GoogleTest needs; the program links its runtime statically either way.
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Wine prefix of the build tree's own keeps test runs out of the home
# folder; WINEDEBUG=-all keeps Wine's diagnostics off the programs' output.
find_program(WINE wine)
find_program(WINESERVER wineserver)
if(WINE AND WINESERVER)
  set(MAKEINCREMENTOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${MAKEINCREMENTOR_WINEPREFIX} WINEDEBUG=-all ${WINE})
endif()

# The binutils of the same target, which CMake cannot guess from a compiler
# name with the -posix suffix.
set(CMAKE_STRIP ${MINGW_TRIPLE}-strip)
set(CMAKE_OBJDUMP ${MINGW_TRIPLE}-objdump)
