# Fuzz targets of the parsers of outside input.
#
# sdk_fuzz_target(<name>
#   SOURCES <harness defining LLVMFuzzerTestOneInput, and the code under test>
#   INCLUDES <include directories>
#   CORPUS <seed corpus directory>
#   [DEFINES <compile definitions>]
#   [RUNS <libFuzzer runs, 30000>] [MAX_LEN <longest input, 4096>]
#   [REPLAY_MUTATIONS <mutations per seed, 400>] [REPLAY_SEED <generator seed, 1>])
#
# The sources are built on their own (no SDK library is linked), so a harness
# brings stand-ins for what the code under test needs around it. Two CTest
# cases come out of it:
# - <name>_replay (the host compiler, sanitizers of the preset): every seed of
#   the corpus, then a fixed number of seeded mutations of each; the same
#   inputs on every run, so CI without clang still fuzzes;
# - <name> (clang with libFuzzer, when clang is installed and links it): a
#   bounded libFuzzer run over the seed corpus that tries the same inputs on
#   every run (see fuzz_run.cmake). Its binary serves longer runs by hand:
#   build/.../libfuzzer/<name> <work dir> <corpus dir>.

set(SDK_FUZZ_REPLAY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay.cpp)
set(SDK_FUZZ_RUN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/fuzz_run.cmake)

# Whether clang can build libFuzzer targets; probed once per configure.
function(_sdk_fuzz_libfuzzer_usable result)
  get_property(probed GLOBAL PROPERTY SDK_FUZZ_PROBED)
  if(NOT probed)
    find_program(SDK_CLANGXX NAMES clang++ clang++-14)
    set(usable OFF)
    if(SDK_CLANGXX)
      # libFuzzer comes with clang's runtime libraries; check it links.
      set(probe_dir ${CMAKE_BINARY_DIR}/fuzz_probe)
      file(WRITE ${probe_dir}/probe.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
      execute_process(
        COMMAND ${SDK_CLANGXX} -fsanitize=fuzzer ${probe_dir}/probe.cpp -o ${probe_dir}/probe
        RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
      if(probe_result EQUAL 0)
        set(usable ON)
      else()
        message(STATUS "clang cannot link libFuzzer: fuzz targets replayed only")
      endif()
    else()
      message(STATUS "clang not found: fuzz targets replayed only")
    endif()
    set_property(GLOBAL PROPERTY SDK_FUZZ_PROBED ON)
    set_property(GLOBAL PROPERTY SDK_FUZZ_USABLE ${usable})
  endif()
  get_property(usable GLOBAL PROPERTY SDK_FUZZ_USABLE)
  set(${result} ${usable} PARENT_SCOPE)
endfunction()

function(sdk_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS;MAX_LEN;REPLAY_MUTATIONS;REPLAY_SEED"
                        "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "sdk_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  foreach(opt RUNS:30000 MAX_LEN:4096 REPLAY_MUTATIONS:400 REPLAY_SEED:1)
    string(REPLACE ":" ";" pair ${opt})
    list(GET pair 0 key)
    list(GET pair 1 default)
    if(NOT DEFINED ARG_${key})
      set(ARG_${key} ${default})
    endif()
  endforeach()

  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(sources "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()

  add_executable(${name}_replay ${SDK_FUZZ_REPLAY_SOURCE} ${sources})
  target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${name}_replay PRIVATE ${ARG_DEFINES})
  target_compile_options(${name}_replay PRIVATE ${SDK_WARNINGS})
  add_test(NAME ${name}_replay
    COMMAND ${name}_replay ${corpus} ${ARG_REPLAY_MUTATIONS} ${ARG_REPLAY_SEED} ${ARG_MAX_LEN})
  set_tests_properties(${name}_replay PROPERTIES TIMEOUT 120)

  _sdk_fuzz_libfuzzer_usable(usable)
  if(NOT usable)
    return()
  endif()

  set(flags "")
  set(headers "")
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND flags -I${dir})
    file(GLOB dir_headers ${dir}/*.h ${dir}/*.hpp)
    list(APPEND headers ${dir_headers})
  endforeach()
  foreach(def IN LISTS ARG_DEFINES)
    list(APPEND flags -D${def})
  endforeach()

  # C sources (a library's, such as nanopb's) are built as C++ with the rest,
  # said so explicitly for each.
  set(inputs "")
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.c$")
      list(APPEND inputs -x c++ ${src} -x none)
    else()
      list(APPEND inputs ${src})
    endif()
  endforeach()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer)
  add_custom_command(
    OUTPUT ${out_dir}/${name}
    COMMAND ${SDK_CLANGXX} -std=c++20 -g -O1 ${SDK_WARNINGS}
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            ${flags} ${inputs} -o ${out_dir}/${name}
    DEPENDS ${sources} ${headers}
    COMMENT "Building the libFuzzer target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out_dir}/${name})
  # libFuzzer adds what it finds to the first directory, never to the seeds;
  # that directory starts empty on every run (see fuzz_run.cmake).
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=${out_dir}/${name} -DWORK_DIR=${out_dir}/${name}-work
            -DCORPUS=${corpus} -DRUNS=${ARG_RUNS} -DMAX_LEN=${ARG_MAX_LEN}
            -P ${SDK_FUZZ_RUN_SCRIPT})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
