# What make install copies and what make package packs with CPack: on Linux a Debian package
# (programs in /usr/games) and a .tar.gz (programs in bin/ below a top folder), on Windows a
# .zip with the programs at its top. All hold this build's programs as they are: the Makefile
# builds them plain for the packages (see make package).

# The version is the one the programs report.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/uci/uci.cpp name_line REGEX "\"Tarnwick [0-9]+\\.[0-9]+"
     LIMIT_COUNT 1)
if(NOT name_line MATCHES "Tarnwick ([0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "no version found in the program's name in src/uci/uci.cpp")
endif()
set(TARNWICK_VERSION ${CMAKE_MATCH_1})

# Installed directories are readable by everyone, whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # A note in Windows line ends on which of the programs to take.
  configure_file(${CMAKE_SOURCE_DIR}/docs/WHICH-PROGRAM.txt ${CMAKE_BINARY_DIR}/WHICH-PROGRAM.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS ${TARNWICK_ENGINES} RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/WHICH-PROGRAM.txt DESTINATION .)
else()
  install(TARGETS ${TARNWICK_ENGINES} RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/tarnwick)
  # The manual page, compressed as Debian keeps them (without a time stamp, so that the same
  # source gives the same file); uncompressed where there is no gzip.
  find_program(GZIP_PROGRAM gzip)
  set(man_source ${CMAKE_SOURCE_DIR}/docs/tarnwick.6)
  if(GZIP_PROGRAM)
    set(man_page ${CMAKE_BINARY_DIR}/tarnwick.6.gz)
    add_custom_command(OUTPUT ${man_page}
                       COMMAND ${GZIP_PROGRAM} -9 -n -c ${man_source} > ${man_page}
                       DEPENDS ${man_source} VERBATIM)
  else()
    set(man_page ${CMAKE_BINARY_DIR}/tarnwick.6)
    add_custom_command(OUTPUT ${man_page} COMMAND ${CMAKE_COMMAND} -E copy ${man_source} ${man_page}
                       DEPENDS ${man_source} VERBATIM)
  endif()
  add_custom_target(manpage ALL DEPENDS ${man_page})
  add_dependencies(engines manpage)
  install(FILES ${man_page} DESTINATION share/man/man6)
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
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarnwick developers")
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
    "It holds three programs that play identically: tarnwick for any processor,\n"
    "tarnwick-popcnt for processors with popcnt and tarnwick-pext, the fastest, for\n"
    "those with popcnt and bmi2.")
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
