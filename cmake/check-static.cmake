# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Checks a program linked static: it must ask for no loader (no INTERP
# program header) and need no shared library (no NEEDED entry), or it would
# not start where neither is. Run as a step of its link, it removes a program
# that fails, so that the build stops and stays stopped until the link is
# fixed.
#
# usage: cmake -DREADELF=READELF -DPROGRAM=PROGRAM -P check-static.cmake

execute_process(COMMAND ${READELF} --program-headers --dynamic --wide ${PROGRAM}
  OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(headers MATCHES "\n +INTERP " OR headers MATCHES "\\(NEEDED\\)")
  string(REGEX MATCHALL "program interpreter: [^]\n]*|Shared library: [^\n]*" wants "${headers}")
  list(JOIN wants "\n  " wants)
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} was linked static, but it asks for a loader or a library:\n"
    "  ${wants}\nIt has been removed.")
endif()
