# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What the toolchain files say when a build cannot succeed on this machine:
# they stop configuring before anything is compiled, and say what is
# missing, the Debian package that brings it and the purpose of
# tools/install-deps that installs it.
function(makeincrementor_missing_tool what package purpose)
  message(FATAL_ERROR "${what}: install ${package} (Debian; `sudo tools/install-deps ${purpose}` installs it).")
endfunction()
