# Runs a libFuzzer target as a CTest case, the same inputs on every run:
# - the work directory starts empty, so nothing an earlier run found is
#   mutated again;
# - a fixed seed, with the comparison operands that libFuzzer would feed back
#   into its mutations left out (-use_cmp=0) and no periodic re-reading of the
#   corpus (-reload=0);
# - address-space randomisation off where the system allows it, since the
#   coverage features of indirect calls depend on where the code is loaded.
# Longer runs by hand keep all of libFuzzer's options; a crash it finds is
# written to a file that replays it exactly.
#
#   cmake -DFUZZER=<binary> -DWORK_DIR=<dir> -DCORPUS=<dir> -DRUNS=<n> -DMAX_LEN=<n>
#         -P fuzz_run.cmake
foreach(var FUZZER WORK_DIR CORPUS RUNS MAX_LEN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "fuzz_run.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(fixed_layout "")
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND ${SETARCH} -R true RESULT_VARIABLE setarch_result
                  OUTPUT_QUIET ERROR_QUIET)
  if(setarch_result EQUAL 0)
    set(fixed_layout ${SETARCH} -R)
  endif()
endif()
if(NOT fixed_layout)
  message(STATUS "address-space randomisation stays on: this run may differ from others")
endif()

execute_process(
  COMMAND ${fixed_layout} ${FUZZER} -runs=${RUNS} -seed=1 -use_cmp=0 -reload=0 -max_len=${MAX_LEN}
          ${WORK_DIR} ${CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer failed (${result}); it ran with -seed=1 on ${CORPUS}")
endif()
