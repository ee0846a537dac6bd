# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What the toolchain files say when a build cannot succeed on this machine:
# they stop configuring before anything is compiled, and say what is
# missing, the Debian package that brings it and the purpose of
# tools/install-deps that installs it.
function(makeincrementor_missing_tool what package purpose)
  message(FATAL_ERROR "${what}: install ${package} (Debian; `sudo tools/install-deps ${purpose}` installs it).")
endfunction()

# The same, for a package that only a later Debian release than the oldest
# the project builds on has (or has in a version that works here): RELEASE
# names it, "" for any.
function(makeincrementor_missing_tool_since release what package purpose)
  if(release)
    set(package "${package} of Debian ${release} or later")
  endif()
  makeincrementor_missing_tool("${what}" "${package}" ${purpose})
endfunction()
