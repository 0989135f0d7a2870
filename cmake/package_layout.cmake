# Run by CPack once the files of a package are staged and before it is packed: a Debian
# package keeps its programs in /usr/games, where Debian puts games, while make install and
# the archives use bin/.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${staged}/bin)
    message(FATAL_ERROR "no programs staged in ${staged}/bin")
  endif()
  file(RENAME ${staged}/bin ${staged}/games)
endif()
