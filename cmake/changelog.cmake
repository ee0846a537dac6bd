# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# The version of the latest release and its date, read from the one place
# that states them, packaging/changelog, whose latest entry comes first:
#   makeincrementor (VERSION) DISTRIBUTION; urgency=URGENCY
#   ...
#    -- NAME <ADDRESS>  DAY, DD MON YYYY HH:MM:SS +ZONE
# Sets MAKEINCREMENTOR_VERSION, and MAKEINCREMENTOR_DATE as YYYY-MM-DD, which
# the manual page shows.

set(changelog ${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog)
file(STRINGS ${changelog} entry_heading LIMIT_COUNT 1)
file(STRINGS ${changelog} entry_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT entry_heading MATCHES "^makeincrementor \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "${changelog}: its first line names no version X.Y.Z: ${entry_heading}")
endif()
set(MAKEINCREMENTOR_VERSION ${CMAKE_MATCH_1})
if(NOT entry_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${changelog}: the latest entry has no date: ${entry_trailer}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month EQUAL -1)
  message(FATAL_ERROR "${changelog}: the latest entry's date has no month: ${entry_trailer}")
endif()
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month ${month})
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
set(MAKEINCREMENTOR_DATE ${year}-${month}-${day})
unset(changelog)
unset(months)
