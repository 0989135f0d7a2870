# Run by CPack once the files of a package are staged and before it is packed. A Debian
# package keeps its programs in /usr/games, where Debian puts games, while make install and
# the archives use bin/; it states its licence in Debian's copyright file, which points to the
# system's copy of the GPL, instead of carrying COPYING; and it adds its changelog and its
# note to lintian (made in the build directory's debian/, see cmake/packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${staged}/bin)
    message(FATAL_ERROR "no programs staged in ${staged}/bin")
  endif()
  file(RENAME ${staged}/bin ${staged}/games)
  file(REMOVE ${staged}/share/doc/tarnwick/COPYING)
  file(COPY ${CPACK_TARNWICK_DEBIAN_FILES}/ DESTINATION ${staged}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
endif()
