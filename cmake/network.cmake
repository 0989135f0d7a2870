# The checks of a network file, shared by the configuration (which refuses a build with a bad
# network) and the step that turns the file into a source. The check is the engine's own loader,
# built for the machine that builds (cmake/network_check.cpp), so that a program never carries a
# network it would reject. A cross build uses the host's c++ for it; without one, it checks only
# what the header and the size say.
#
# tarnwick_network_checker(<variable>): at configuration, builds the checker when its sources or
#   the compiler changed and sets <variable> to its path (empty when there is no host compiler
#   or it could not build the checker).
# tarnwick_network_error(<path> <variable>): sets <variable> to what is wrong with the file, or
#   to an empty string when it is a valid network. Uses TARNWICK_NETWORK_CHECKER when set.

set(TARNWICK_NETWORK_CHECK_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/network_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/eval/nnue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/eval/nnue.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/eval/nnue_format.h)

function(tarnwick_network_checker variable)
  if(CMAKE_CROSSCOMPILING)
    find_program(TARNWICK_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH)
    set(compiler "${TARNWICK_HOST_CXX}")
  else()
    set(compiler "${CMAKE_CXX_COMPILER}")
  endif()
  set(checker ${CMAKE_BINARY_DIR}/generated/network-check${CMAKE_HOST_EXECUTABLE_SUFFIX})
  if(NOT compiler)
    message(NOTICE "Tarnwick: no host C++ compiler: a network file's header and size are "
                   "checked, not its checksum and weights")
    set(${variable} "" PARENT_SCOPE)
    return()
  endif()
  # Built again only when a source or the compiler changes; editing the loader reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${TARNWICK_NETWORK_CHECK_SOURCES})
  set(id "${compiler}")
  foreach(source IN LISTS TARNWICK_NETWORK_CHECK_SOURCES)
    file(SHA256 ${source} hash)
    string(APPEND id ":${hash}")
  endforeach()
  if(NOT TARNWICK_NETWORK_CHECKER_ID STREQUAL id OR NOT EXISTS ${checker})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
    execute_process(
      COMMAND ${compiler} -std=c++20 -O1 -I${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src
              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/network_check.cpp
              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/eval/nnue.cpp -o ${checker}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(WARNING "Tarnwick: the network checker did not build with ${compiler}: a network "
                      "file's header and size are checked, not its checksum and weights\n"
                      "${output}")
      set(${variable} "" PARENT_SCOPE)
      return()
    endif()
    set(TARNWICK_NETWORK_CHECKER_ID "${id}" CACHE INTERNAL "")
  endif()
  set(${variable} ${checker} PARENT_SCOPE)
endfunction()

# A little-endian unsigned number of <bytes> bytes at <offset> of the hexadecimal text.
function(tarnwick_read_le hex offset bytes variable)
  set(value 0)
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "(${value} << 8) | 0x${byte}")
  endforeach()
  set(${variable} ${value} PARENT_SCOPE)
endfunction()

# Without the checker: the header and the size, with the loader's words. The engine's shape
# (src/eval/nnue_format.h): 768 inputs, 512 hidden values per side, 8 buckets; version 2 adds
# 1..32 king buckets of 786432 bytes each, a mirror flag and a 64-byte bucket map.
function(tarnwick_network_header_error path variable)
  set(size_expected 803888)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    set(${variable} "cannot be opened" PARENT_SCOPE)
    return()
  endif()
  file(SIZE "${path}" size)
  file(READ "${path}" header LIMIT 100 HEX)
  set(error "")
  if(size GREATER_EQUAL 4 AND NOT header MATCHES "^54574e4e")
    set(error "not a Tarnwick network")
  elseif(size GREATER_EQUAL 28)
    tarnwick_read_le("${header}" 4 4 version)
    tarnwick_read_le("${header}" 8 4 inputs)
    tarnwick_read_le("${header}" 12 4 hidden)
    tarnwick_read_le("${header}" 16 4 buckets)
    tarnwick_read_le("${header}" 20 2 qa)
    tarnwick_read_le("${header}" 22 2 qb)
    tarnwick_read_le("${header}" 24 2 scale)
    if(NOT (version EQUAL 1 OR version EQUAL 2))
      set(error "unsupported version ${version} (expected 1 or 2)")
    elseif(NOT (inputs EQUAL 768 AND hidden EQUAL 512 AND buckets EQUAL 8))
      set(error "mismatched dimensions (${inputs} inputs, ${hidden} hidden, ${buckets} buckets;")
      string(APPEND error " expected 768, 512, 8)")
    elseif(NOT (qa EQUAL 255 AND qb EQUAL 64 AND scale EQUAL 400))
      set(error "mismatched quantisation (QA ${qa}, QB ${qb}, SCALE ${scale}; expected 255, 64, 400)")
    elseif(version EQUAL 2)
      set(size_expected 803960)
      if(size GREATER_EQUAL 100)
        tarnwick_read_le("${header}" 28 4 king_buckets)
        tarnwick_read_le("${header}" 32 2 mirrored)
        if(king_buckets LESS 1 OR king_buckets GREATER 32)
          set(error "king buckets out of range (${king_buckets}; expected 1 to 32)")
        elseif(mirrored GREATER 1)
          set(error "mismatched mirror flag (${mirrored}; expected 0 or 1)")
        else()
          foreach(square RANGE 0 63)
            math(EXPR at "36 + ${square}")
            tarnwick_read_le("${header}" ${at} 1 bucket)
            if(NOT error AND bucket GREATER_EQUAL king_buckets)
              math(EXPR file "${square} % 8")
              math(EXPR rank "${square} / 8 + 1")
              string(SUBSTRING "abcdefgh" ${file} 1 letter)
              set(error "king bucket out of range (square ${letter}${rank}: bucket ${bucket};")
              string(APPEND error " expected below ${king_buckets})")
            endif()
          endforeach()
          math(EXPR size_expected "803960 + (${king_buckets} - 1) * 786432")
        endif()
      endif()
    endif()
  endif()
  if(NOT error AND NOT size EQUAL size_expected)
    if(size LESS size_expected)
      set(error "truncated (${size} bytes, expected ${size_expected})")
    else()
      set(error "too long (more than ${size_expected} bytes)")
    endif()
  endif()
  set(${variable} "${error}" PARENT_SCOPE)
endfunction()

function(tarnwick_network_error path variable)
  if(NOT TARNWICK_NETWORK_CHECKER)
    tarnwick_network_header_error("${path}" error)
    set(${variable} "${error}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${TARNWICK_NETWORK_CHECKER} "${path}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(${variable} "" PARENT_SCOPE)
  elseif(output STREQUAL "")
    set(${variable} "the check failed (${result})" PARENT_SCOPE)
  else()
    set(${variable} "${output}" PARENT_SCOPE)
  endif()
endfunction()
