# What make install copies and what make package packs with CPack: on Linux a Debian package
# (programs in /usr/games) and a .tar.gz (programs in bin/ below a top folder), on Windows a
# .zip with the programs at its top. All hold this build's programs as they are (the Makefile
# builds them plain for the packages, see make package), the guide and the licence.

# The version is the one the programs report.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/uci/uci.cpp name_line REGEX "\"Tarnwick [0-9]+\\.[0-9]+"
     LIMIT_COUNT 1)
if(NOT name_line MATCHES "Tarnwick ([0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "no version found in the program's name in src/uci/uci.cpp")
endif()
set(TARNWICK_VERSION ${CMAKE_MATCH_1})

# The repository's address (Tarnwick.json) is the package's source. The packages are made by
# the project itself, so their maintainer is the project, reached at the address of its
# organisation on that host.
file(READ ${CMAKE_SOURCE_DIR}/Tarnwick.json project_json)
string(JSON TARNWICK_SOURCE GET "${project_json}" source)
set(TARNWICK_MAINTAINER "The Tarnwick developers <developers@tarnwick.github.io>")

# Installed directories are readable by everyone, whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The guide goes with every package: the README, the files of docs/ it links to and their
# pictures, in the same layout so that the links work where they are installed.
file(GLOB doc_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
file(GLOB doc_pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png)

# A file compressed as Debian keeps manual pages and changelogs (without a time stamp, so that
# the same source gives the same file); copied as it is where there is no gzip. out_var names
# the file made, a dependency of target.
find_program(GZIP_PROGRAM gzip)
function(tarnwick_compressed source name target out_var)
  if(GZIP_PROGRAM)
    set(out ${CMAKE_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${out} COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${out}
                       DEPENDS ${source} VERBATIM)
  else()
    set(out ${CMAKE_BINARY_DIR}/${name})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${out}
                       DEPENDS ${source} VERBATIM)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY SOURCES ${out})
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

if(WIN32)
  # A note in Windows line ends on which of the programs to take, and the licence likewise.
  configure_file(${CMAKE_SOURCE_DIR}/docs/WHICH-PROGRAM.txt ${CMAKE_BINARY_DIR}/WHICH-PROGRAM.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/COPYING ${CMAKE_BINARY_DIR}/COPYING.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(TARGETS ${TARNWICK_ENGINES} RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/WHICH-PROGRAM.txt
                ${CMAKE_BINARY_DIR}/COPYING.txt DESTINATION .)
  install(FILES ${doc_pages} ${doc_pictures} DESTINATION docs)
else()
  install(TARGETS ${TARNWICK_ENGINES} RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/COPYING
          DESTINATION share/doc/tarnwick)
  install(FILES ${doc_pages} ${doc_pictures} DESTINATION share/doc/tarnwick/docs)
  add_custom_target(package_files ALL)
  add_dependencies(engines package_files)
  # One manual page for all the programs: the others' names are links to it.
  tarnwick_compressed(${CMAKE_SOURCE_DIR}/docs/tarnwick.6 tarnwick.6 package_files man_page)
  get_filename_component(man_name ${man_page} NAME)
  set(man_pages ${man_page})
  foreach(engine IN LISTS TARNWICK_ENGINES)
    string(REPLACE tarnwick ${engine} link ${man_name})
    if(NOT link STREQUAL man_name)
      file(CREATE_LINK ${man_name} ${CMAKE_BINARY_DIR}/${link} SYMBOLIC)
      list(APPEND man_pages ${CMAKE_BINARY_DIR}/${link})
    endif()
  endforeach()
  install(FILES ${man_pages} DESTINATION share/man/man6)

  # What only the Debian package holds, laid out below debian/ as below /usr and added by
  # cmake/package_layout.cmake: the copyright file in Debian's format (it points to the system's
  # copy of the GPL instead of COPYING), the changelog, and the note to lintian on why the
  # programs are not position-independent.
  set(debian ${CMAKE_BINARY_DIR}/debian)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in
                 ${debian}/share/doc/tarnwick/copyright @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
                 ${debian}/share/lintian/overrides/tarnwick COPYONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  # A package whose upstream is its maintainer keeps one changelog, changelog.gz.
  tarnwick_compressed(${CMAKE_BINARY_DIR}/changelog debian/share/doc/tarnwick/changelog
                      package_files changelog)
  set(CPACK_TARNWICK_DEBIAN_FILES ${debian})
endif()

string(TOLOWER "${CMAKE_SYSTEM_NAME}" system)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  set(processor x86_64)
  set(debian_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(processor arm64)
  set(debian_arch arm64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  set(debian_arch ${processor})
endif()

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${TARNWICK_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UCI chess engine")
set(CPACK_PACKAGE_FILE_NAME tarnwick-${TARNWICK_VERSION}-${system}-${processor})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_generators.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_layout.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_arch})
# The first line of the description is the summary above; these are its paragraphs.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tarnwick plays and analyses standard chess and Chess960 through the UCI"
  "protocol, for a chess GUI or a tournament manager. It searches with alpha-beta"
  "on one or more threads and reads Syzygy endgame tablebases.")
if("pext" IN_LIST TARNWICK_VARIANTS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "\n.\n"
    "It holds three programs that play identically: tarnwick for any x86-64\n"
    "processor, tarnwick-popcnt for processors with POPCNT, and tarnwick-pext, the\n"
    "fastest, for those with POPCNT, BMI2 and AVX2.")
else()
  string(TOUPPER ${processor} processor_name)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "\n.\n"
    "Its program, tarnwick, runs on any ${processor_name} processor.")
endif()
# The libraries the programs link are worked out from the programs themselves where Debian's
# tool for it runs (a native build); a cross build states them
# (dpkg-shlibdeps; CPack also needs file for it).
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FILE_PROGRAM file)
if(DPKG_SHLIBDEPS AND FILE_PROGRAM AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
