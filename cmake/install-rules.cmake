# What `cmake --install` puts where. On Windows everything goes at the top of
# the prefix, as in the program's zip; elsewhere the layout is a Unix one, with
# the documents a Debian package carries.

include(GNUInstallDirs)

# Directories made by the install get the usual permissions whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS makeIncrementor RUNTIME DESTINATION .)
  install(FILES LICENSE README.md DESTINATION .)
  return()
endif()

install(TARGETS makeIncrementor)
if(CMAKE_OBJCOPY)
  # A stripped program keeps the compiler's .comment notes, which nothing reads.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:makeIncrementor>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# Compresses a file for installing, the way Debian wants manual pages and
# changelogs: the most compression, and no name or time stamp in the header,
# so that the bytes depend on the content alone.
find_program(GZIP gzip REQUIRED)
function(makeincrementor_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9nc ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}")
endfunction()

set(man_page ${PROJECT_BINARY_DIR}/makeIncrementor.1)
configure_file(man/makeIncrementor.1.in ${man_page} @ONLY)
makeincrementor_gzip(${man_page} ${man_page}.gz)
makeincrementor_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_target(documents ALL DEPENDS ${man_page}.gz ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence as a machine-readable Debian copyright file.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holder "${license}")
set(holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission" grant)
string(SUBSTRING "${license}" ${grant} -1 grant)
string(REGEX REPLACE "\n$" "" grant "${grant}")
string(REGEX REPLACE "\n\n" "\n.\n" grant "${grant}")
string(REPLACE "\n" "\n " grant "${grant}")
file(CONFIGURE OUTPUT copyright @ONLY CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: makeIncrementor

Files: *
Copyright: @holder@
License: Expat
 @grant@
]])

install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/makeincrementor)
