# Fuzz targets of the parsers of outside input.
#
# sdk_fuzz_target(<name>
#   SOURCES <harness defining LLVMFuzzerTestOneInput, and the code under test>
#   INCLUDES <include directories>
#   CORPUS <seed corpus directory>
#   [DEFINES <compile definitions>]
#   [OBJECTS <sdk_fuzz_objects sets the target is built from too>]
#   [RUNS <libFuzzer runs, 30000>] [MAX_LEN <longest input, 4096>]
#   [REPLAY_MUTATIONS <mutations per seed, 400>] [REPLAY_SEED <generator seed, 1>])
#
# The sources are built on their own (no SDK library is linked), so a harness
# brings stand-ins for what the code under test needs around it. Code that
# several targets share (a whole stack under test) is compiled once for all
# of them as a set of its own:
#
# sdk_fuzz_objects(<name> SOURCES <sources> INCLUDES <include directories>
#   [DEFINES <compile definitions>])
#
# compiles the sources with the host compiler (an object library <name>, for
# the replays) and, where libFuzzer targets are built, with clang and the
# libFuzzer targets' flags; a target that names <name> in OBJECTS links those
# objects. The set's INCLUDES and DEFINES are its own: a target's apply to its
# SOURCES only. Two CTest cases come out of each target:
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

# The flags of every object of the libFuzzer targets.
set(SDK_FUZZ_CLANG_FLAGS -std=c++20 -g -O1
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

# Compiles `sources` with clang, one object each under `dir`, with the
# include directories and definitions given; their paths go to `out`. C
# sources (a library's, such as nanopb's) are built as C++ with the rest.
# The compiler launcher of the build (ccache, say) is used where one is set.
function(_sdk_fuzz_clang_objects out dir includes defines)
  set(flags ${SDK_FUZZ_CLANG_FLAGS} ${SDK_WARNINGS})
  foreach(inc IN LISTS includes)
    list(APPEND flags -I${inc})
  endforeach()
  foreach(def IN LISTS defines)
    list(APPEND flags -D${def})
  endforeach()
  set(objects "")
  foreach(src IN LISTS ARGN)
    get_filename_component(base ${src} NAME)
    # Sources of one set may share a file name: the path's hash tells them apart.
    string(MD5 path_hash ${src})
    string(SUBSTRING ${path_hash} 0 8 path_hash)
    set(obj ${dir}/${base}-${path_hash}.o)
    set(lang "")
    if(src MATCHES "\\.c$")
      set(lang -x c++)
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${SDK_CLANGXX} ${flags} -MD -MF ${obj}.d
              -c ${lang} ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${base} for libFuzzer with clang"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

function(_sdk_fuzz_absolute out)
  set(abs_paths "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND abs_paths ${abs})
  endforeach()
  set(${out} ${abs_paths} PARENT_SCOPE)
endfunction()

function(sdk_fuzz_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "sdk_fuzz_objects(${name}): SOURCES are required")
  endif()
  _sdk_fuzz_absolute(sources ${ARG_SOURCES})
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})

  _sdk_fuzz_libfuzzer_usable(usable)
  if(usable)
    _sdk_fuzz_clang_objects(objects ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer/${name}
                            "${ARG_INCLUDES}" "${ARG_DEFINES}" ${sources})
    add_custom_target(${name}_libfuzzer DEPENDS ${objects})
    set_property(TARGET ${name} PROPERTY SDK_FUZZ_CLANG_OBJECTS ${objects})
  endif()
endfunction()

function(sdk_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS;MAX_LEN;REPLAY_MUTATIONS;REPLAY_SEED"
                        "SOURCES;INCLUDES;DEFINES;OBJECTS" ${ARGN})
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
  _sdk_fuzz_absolute(sources ${ARG_SOURCES})

  add_executable(${name}_replay ${SDK_FUZZ_REPLAY_SOURCE} ${sources})
  target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${name}_replay PRIVATE ${ARG_DEFINES})
  target_compile_options(${name}_replay PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name}_replay PRIVATE ${ARG_OBJECTS})
  add_test(NAME ${name}_replay
    COMMAND ${name}_replay ${corpus} ${ARG_REPLAY_MUTATIONS} ${ARG_REPLAY_SEED} ${ARG_MAX_LEN})
  set_tests_properties(${name}_replay PROPERTIES TIMEOUT 120)

  _sdk_fuzz_libfuzzer_usable(usable)
  if(NOT usable)
    return()
  endif()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer)
  _sdk_fuzz_clang_objects(objects ${out_dir}/${name}-objects "${ARG_INCLUDES}" "${ARG_DEFINES}"
                          ${sources})
  set(set_targets "")
  foreach(set_name IN LISTS ARG_OBJECTS)
    get_target_property(set_objects ${set_name} SDK_FUZZ_CLANG_OBJECTS)
    list(APPEND objects ${set_objects})
    list(APPEND set_targets ${set_name}_libfuzzer)
  endforeach()
  add_custom_command(
    OUTPUT ${out_dir}/${name}
    COMMAND ${SDK_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} -o ${out_dir}/${name}
    DEPENDS ${objects}
    COMMENT "Linking the libFuzzer target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out_dir}/${name})
  if(set_targets)
    add_dependencies(${name} ${set_targets})
  endif()
  # libFuzzer adds what it finds to the first directory, never to the seeds;
  # that directory starts empty on every run (see fuzz_run.cmake).
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=${out_dir}/${name} -DWORK_DIR=${out_dir}/${name}-work
            -DCORPUS=${corpus} -DRUNS=${ARG_RUNS} -DMAX_LEN=${ARG_MAX_LEN}
            -P ${SDK_FUZZ_RUN_SCRIPT})
  # Among the longest tests: started first (see sdk_host_test).
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 COST 20)
endfunction()
