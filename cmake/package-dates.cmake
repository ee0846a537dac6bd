# Read by cpack before it writes each package. Dates the packages from
# SOURCE_DATE_EPOCH when it is given, or else from the time of the commit
# being packaged, instead of from the moment of the build.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C "${CPACK_MAKEINCREMENTOR_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  else()
    # A source tree without its history: its files keep their release dates.
    file(TIMESTAMP "${CPACK_MAKEINCREMENTOR_SOURCE_DIR}/CMakeLists.txt" commit_time "%s" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()

# A zip stores local times: make them the same wherever the package is built.
set(ENV{TZ} UTC0)
