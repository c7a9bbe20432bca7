# nanopb 0.4.7: the runtime from the Debian source package (unpacked by
# tools/setup) as the static library `sdk_nanopb`, and the descriptor tables
# generated at build time by Debian's generator (package `nanopb`, with
# protobuf-compiler and python3-protobuf).
#
# Static allocation only (no PB_ENABLE_MALLOC). 0.4 sizes its field
# descriptors per message, so tags up to 103 and the largest record need no
# build option (0.3's PB_FIELD_16BIT no longer exists).
include_guard(GLOBAL)

set(SDK_NANOPB_DIR "${SDK_SOURCES_DIR}/nanopb-0.4.7")
if(NOT EXISTS "${SDK_NANOPB_DIR}/pb_encode.c")
  message(FATAL_ERROR "nanopb 0.4.7 sources not found in ${SDK_NANOPB_DIR}: run tools/setup")
endif()

find_program(SDK_NANOPB_GENERATOR nanopb_generator.py REQUIRED)
find_program(SDK_PROTOC protoc REQUIRED)

add_library(sdk_nanopb STATIC
  "${SDK_NANOPB_DIR}/pb_common.c"
  "${SDK_NANOPB_DIR}/pb_encode.c"
  "${SDK_NANOPB_DIR}/pb_decode.c")
target_include_directories(sdk_nanopb SYSTEM PUBLIC "${SDK_NANOPB_DIR}")

# sdk_nanopb_generate(<out_var> PROTO <file.proto> [OPTIONS <file.options>])
# Generates <name>.pb.c/.pb.h into the current binary directory at build time
# and returns the .pb.c path in <out_var>; its directory is where the header is.
function(sdk_nanopb_generate out_var)
  cmake_parse_arguments(ARG "" "PROTO;OPTIONS" "" ${ARGN})
  get_filename_component(proto "${ARG_PROTO}" ABSOLUTE)
  get_filename_component(proto_dir "${proto}" DIRECTORY)
  get_filename_component(name "${proto}" NAME_WE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(args -q -I "${proto_dir}" -D "${out_dir}")
  set(depends "${proto}")
  if(ARG_OPTIONS)
    get_filename_component(options "${ARG_OPTIONS}" ABSOLUTE)
    list(APPEND args -f "${options}")
    list(APPEND depends "${options}")
  endif()
  add_custom_command(
    OUTPUT "${out_dir}/${name}.pb.c" "${out_dir}/${name}.pb.h"
    COMMAND "${SDK_NANOPB_GENERATOR}" ${args} "${proto}"
    DEPENDS ${depends}
    COMMENT "nanopb: generating ${name}.pb.c from ${name}.proto"
    VERBATIM)
  set(${out_var} "${out_dir}/${name}.pb.c" PARENT_SCOPE)
endfunction()
