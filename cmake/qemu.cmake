# Target test images for the emulated Cortex-M4F (qemu-system-arm, mps2-an386).
#
# Included by tests/qemu/CMakeLists.txt in the arm build, after it has defined
# the harness targets sdk_qemu_startup and sdk_qemu_minitest and set
# SDK_QEMU_LINKER_SCRIPT.

find_program(SDK_QEMU_SYSTEM_ARM qemu-system-arm REQUIRED)

# How every image is run. Semihosting is serviced by qemu itself
# (target=native): the image's console text and its exit status come back
# through it. No display, no monitor and no serial port, so nothing reads the
# terminal; -no-reboot turns a reset request into an exit instead of a new run.
#
# The guest's clock is its instruction count, never the host's: with
# -icount shift=5 every executed instruction advances virtual time by 32 ns
# (about 31 million instructions a second, near the one instruction per cycle
# of a core at the 25 MHz the machine's timers count), and sleep=off lets a
# core waiting in WFI jump straight to the next timer event instead of
# waiting for it in real time. So an image sees the same interleaving of
# timer interrupts and code on every run, however busy the host is, and a
# test of timing can assert exact figures.
set(SDK_QEMU_ICOUNT shift=5,sleep=off)
set(SDK_QEMU_COMMAND
  ${SDK_QEMU_SYSTEM_ARM} -M mps2-an386 -nographic -monitor none -serial null -no-reboot
  -icount ${SDK_QEMU_ICOUNT}
  -semihosting-config enable=on,target=native)

set(SDK_QEMU_DEFAULT_TIMEOUT 30)

# sdk_qemu_test(<name> SOURCES ... [LINKS ...] [DEFINES ...] [INCLUDES ...]
#               [OS_BINDING <binding>] [WILL_FAIL] [TIMEOUT <seconds>]
#               [EXPECT_OUTPUT <regex>] [REJECT_OUTPUT <regex>])
#
# Builds <name>.elf (and <name>.bin, <name>.map) from the sources with the
# harness start-up and minitest, and registers CTest test <name> that runs it
# on qemu (the scheduler's OS binding as sdk_host_test() names it). The test
# passes when the image exits through semihosting with
# success; a failed assertion, a fault or an unexpected interrupt fails it,
# and a hang is ended by the time limit (default 30 s).
#
# WILL_FAIL marks an image that must fail. Since any failure would satisfy
# that (even qemu not starting), EXPECT_OUTPUT adds a second test
# <name>_output that passes only when the image's output matches <regex>,
# e.g. the failure report the image is meant to produce, and that contains
# nothing matching REJECT_OUTPUT.
function(sdk_qemu_test name)
  cmake_parse_arguments(ARG "WILL_FAIL" "TIMEOUT;EXPECT_OUTPUT;REJECT_OUTPUT;OS_BINDING"
                        "SOURCES;LINKS;DEFINES;INCLUDES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "sdk_qemu_test(${name}): SOURCES is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${SDK_QEMU_DEFAULT_TIMEOUT})
  endif()

  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf")
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_link_libraries(${name} PRIVATE sdk_qemu_startup sdk_qemu_minitest ${ARG_LINKS})
  sdk_os_binding(${name} ${ARG_OS_BINDING} LINKS ${ARG_LINKS})
  target_link_options(${name} PRIVATE
    -nostartfiles
    -T${SDK_QEMU_LINKER_SCRIPT}
    -Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${SDK_QEMU_LINKER_SCRIPT})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.bin
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin
    VERBATIM)

  add_test(NAME ${name} COMMAND ${SDK_QEMU_COMMAND} -kernel $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS qemu)
  if(ARG_WILL_FAIL)
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)
  endif()

  if(DEFINED ARG_EXPECT_OUTPUT)
    add_test(NAME ${name}_output COMMAND ${SDK_QEMU_COMMAND} -kernel $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_output PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS qemu
      PASS_REGULAR_EXPRESSION "${ARG_EXPECT_OUTPUT}")
    if(DEFINED ARG_REJECT_OUTPUT)
      set_tests_properties(${name}_output PROPERTIES FAIL_REGULAR_EXPRESSION "${ARG_REJECT_OUTPUT}")
    endif()
  elseif(DEFINED ARG_REJECT_OUTPUT)
    message(FATAL_ERROR "sdk_qemu_test(${name}): REJECT_OUTPUT needs EXPECT_OUTPUT")
  endif()
endfunction()
