# Run by cpack after it has written each package: writes the package again,
# from the same staged files, in a form that depends on nothing but their
# content. cpack itself takes the order of the files from the file system's
# directory order, the .deb's Installed-Size from its directory sizes, and
# owners and permissions from the user who builds. Here the files go in by
# name, all dated from SOURCE_DATE_EPOCH (which package-dates.cmake has set),
# owned by root in the .deb and the .tar.gz and by nobody in the .zip.
# Needs find, touch, chmod, GNU tar and gzip; dpkg-deb for the .deb and zip
# for the .zip.

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
get_filename_component(top "${staged}" NAME)

# execute_process, failing the packaging when any command fails.
function(run)
  execute_process(${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Read for all and written by the owner alone, whatever the umask was, and
# all of one date.
run(COMMAND chmod -R u=rwX,go=rX "${staged}")
run(COMMAND find "${staged}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/canonical")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}/DEBIAN")
    file(COPY "${staged}/usr" DESTINATION "${tree}")

    # Counted as dpkg-gencontrol does: each file's size in whole KiB, and
    # one KiB for each directory.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/usr/*")
    set(kib 1)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${entry}")
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE "${entry}" bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${staged}/control" control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    file(COPY_FILE "${staged}/md5sums" "${tree}/DEBIAN/md5sums")
    run(COMMAND chmod -R u=rwX,go=rX "${tree}")

    # dpkg-deb puts the files in by name, and dates the package and every
    # file newer than SOURCE_DATE_EPOCH from it.
    file(REMOVE "${package}")
    run(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}")
  elseif(package MATCHES "\\.tar\\.gz$")
    file(REMOVE "${package}")
    run(
      COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
              "--mtime=@$ENV{SOURCE_DATE_EPOCH}" -C "${CPACK_TOPLEVEL_DIRECTORY}" -cf - "${top}"
      COMMAND gzip -9n
      OUTPUT_FILE "${package}")
  elseif(package MATCHES "\\.zip$")
    # zip -X keeps no owner and no time beyond the entry's own, which
    # TZ=UTC0 (from package-dates.cmake) makes the same everywhere.
    find_program(ZIP zip)
    if(NOT ZIP)
      message(FATAL_ERROR "The zip is written with zip (Debian: apt-get install zip).")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}" "${staged}/*")
    list(SORT files)
    file(REMOVE "${package}")
    run(COMMAND "${ZIP}" -X -D -9 -q "${package}" ${files}
      WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}")
  endif()
endforeach()
