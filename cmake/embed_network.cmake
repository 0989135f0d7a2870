# Turns a network file into a C++ source that holds it as a byte array (run with cmake -P):
#   cmake -DNETWORK=<file.nnue> -DOUTPUT=<file.cpp> [-DTARNWICK_NETWORK_CHECKER=<checker>]
#         -P embed_network.cmake
# The network's file name and whether it was chosen for the build come as compile definitions
# of the source (TARNWICK_NETWORK_NAME, TARNWICK_NETWORK_WANTED).

include(${CMAKE_CURRENT_LIST_DIR}/network.cmake)
tarnwick_network_error("${NETWORK}" error)
if(error)
  message(FATAL_ERROR "Tarnwick: the network ${NETWORK}: ${error}")
endif()

file(READ "${NETWORK}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${NETWORK} at build time; do not edit.\n"
  "#include \"eval/nnue.h\"\n\n"
  "alignas(64) const unsigned char EmbeddedNetworkData[] = {\n${bytes}\n};\n"
  "const size_t EmbeddedNetworkSize = sizeof EmbeddedNetworkData;\n"
  "const char* const EmbeddedNetworkName = TARNWICK_NETWORK_NAME;\n"
  "const bool EmbeddedNetworkWanted = TARNWICK_NETWORK_WANTED;\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
