# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What the toolchain files, and the build's checks of its own tools, say when
# a build cannot succeed on this machine: they stop configuring before
# anything is compiled, and say what is missing, the Debian package that
# brings it and what of tools/install-deps installs it: the target being
# configured, when a preset names it (the presets give their name in the
# environment, as MAKEINCREMENTOR_PRESET), or else the whole purpose that the
# build belongs to. A package of another architecture than this machine's
# (NAME:ARCH) can only be installed once apt knows that architecture, which
# the message says how to do.
function(makeincrementor_missing_tool what package purpose)
  if("$ENV{MAKEINCREMENTOR_PRESET}" MATCHES "^${purpose}-")
    set(purpose $ENV{MAKEINCREMENTOR_PRESET})
  endif()
  set(after "")
  if(package MATCHES ":([^:]+)$")
    set(after ", once apt knows its architecture: `sudo dpkg --add-architecture ${CMAKE_MATCH_1} && sudo apt-get update`")
  endif()
  set(release "")
  if(MAKEINCREMENTOR_MISSING_SINCE)
    set(release " of Debian ${MAKEINCREMENTOR_MISSING_SINCE} or later")
  endif()
  makeincrementor_stop_with_this_error()
  message(FATAL_ERROR
    "${what}: install ${package}${release} (Debian${after}; `sudo tools/install-deps ${purpose}` installs it).")
endfunction()

# CMake reads a toolchain file before it looks for the build program and the
# compiler, skips that search after an error there, and then still checks
# that it found both: it would add errors that blame the build program (Ninja)
# and the compiler, whatever is missing. The build program is looked for here
# as CMake would look for it, and the compiler is given a name for this run
# alone (nothing caches it), so that the toolchain file's own error is the
# only one.
macro(makeincrementor_stop_with_this_error)
  if(CMAKE_GENERATOR MATCHES "^Ninja")
    include(CMakeNinjaFindMake)
  elseif(CMAKE_GENERATOR MATCHES "Makefiles$")
    include(CMakeUnixFindMake)
  endif()
  if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER missing PARENT_SCOPE)
  endif()
endmacro()

# The same, for a package that only a later Debian release than the oldest
# the project builds on has (or has in a version that works here): RELEASE
# names it, "" for any. A macro, so that what the message's function leaves
# for CMake reaches the toolchain file.
macro(makeincrementor_missing_tool_since release what package purpose)
  set(MAKEINCREMENTOR_MISSING_SINCE "${release}")
  makeincrementor_missing_tool("${what}" "${package}" ${purpose})
endmacro()
