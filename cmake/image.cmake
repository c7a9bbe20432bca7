# Firmware images: the one function every image of the SDK is built with.
#
# sdk_image(<name>
#           BOARD orvane2_blue_evb | orvane3_evb
#           [RTOS]                    RTOS flavour of the start-up unit
#           [LINK_BASE <address>]     default 0x0 (Orvane2), 0xC000 (Orvane3);
#                                     0x8000 for the Orvane2 OTA images
#           [STACK_BYTES <n>]         main stack, default 11008
#           [LINKER_SCRIPT <file>]    default: the board's script for the link base
#           [CONTROLLER em9304 | onchip]
#           [STACK_DM <library>] [STACK_ATT <library>]
#           SOURCES ... [LINKS ...] [DEFINES ...] [INCLUDES ...]
#           [RUNNER_PARTS <host libraries>])
#
# Every image carries the board's start-up unit (vector table, reset path,
# default and fault handlers); the image's sources supply main and the
# interrupt handlers the start-up unit names.
#
# CONTROLLER names the image's BLE controller and brings what every BLE image
# links, in this order: the board's shell (the RTOS one for RTOS images,
# boards/CMakeLists.txt), the HCI layer built for that controller (an object
# library, whose objects go straight into the image, and on the host into its
# runner), the controller's driver, the image's own LINKS (its application),
# then the framework, the profiles, the services, ATT, the device manager,
# the stack and, for bare-metal images, the scheduler (wsf). STACK_DM and
# STACK_ATT replace the one-link device manager and ATT (stack_dm,
# stack_att) with builds for more links (sdk_stack_dm(), sdk_stack_att()).
# Images without a controller (the skeletons) list all they link in LINKS.
#
# Target build: <name>.elf linked at the link base, with <name>.bin,
# <name>.hex, <name>.map and the size report <name>.size. The image is checked
# right after linking (a failed check fails the build) and again by the CTest
# test <name>_image_check: vector table at the link base, word 0 the initial
# stack pointer (the top of the main stack, first in RAM), the reset vector a
# Thumb address inside the image, flash and RAM use within the chip's sizes.
#
# Host build: the same sources as the object library <name>_firmware (main
# is renamed sdk_image_main there, so that tests and the runner can provide
# the process's main), and the runner executable <name>, which starts the
# image on its virtual board through the reset handler in its vector table.
# RUNNER_PARTS names host libraries of runner parts (peers and options of
# this image's runner, sim/boards/include/sim/boards/runner_part.hpp); the
# runner links each whole, so that its parts register themselves.

set(SDK_IMAGE_CHECKER ${CMAKE_CURRENT_LIST_DIR}/image_check.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Board descriptions: chip, start-up unit, linker scripts, memory.
#   _sdk_image_board(<board> <prefix>) sets <prefix>_CHIP, _STARTUP (sources),
#   _STARTUP_INCLUDES, _DEFAULT_BASE, _FLASH_SIZE, _RAM_BASE, _RAM_SIZE,
#   _SIM_KIND, and <prefix>_SCRIPT_<base> for each link base it supports.
function(_sdk_image_board board prefix)
  set(boards ${PROJECT_SOURCE_DIR}/boards)
  set(common_startup ${boards}/common/startup/startup_common.c)
  if(board STREQUAL "orvane2_blue_evb")
    set(${prefix}_CHIP orvane2 PARENT_SCOPE)
    set(${prefix}_STARTUP ${common_startup} ${boards}/orvane2_blue_evb/startup/startup_orvane2.c PARENT_SCOPE)
    set(${prefix}_STARTUP_INCLUDES ${boards}/common/startup/include ${boards}/orvane2_blue_evb/startup
        PARENT_SCOPE)
    set(${prefix}_DEFAULT_BASE 0x0 PARENT_SCOPE)
    set(${prefix}_SCRIPT_0x0 ${boards}/orvane2_blue_evb/linker/orvane2_blue_evb.ld PARENT_SCOPE)
    set(${prefix}_SCRIPT_0x8000 ${boards}/orvane2_blue_evb/linker/orvane2_blue_evb_ota.ld PARENT_SCOPE)
    set(${prefix}_FLASH_SIZE 0x100000 PARENT_SCOPE)
    set(${prefix}_RAM_BASE 0x10000000 PARENT_SCOPE)
    set(${prefix}_RAM_SIZE 0x40000 PARENT_SCOPE)
    set(${prefix}_SIM_KIND Orvane2BlueEvb PARENT_SCOPE)
  elseif(board STREQUAL "orvane3_evb")
    set(${prefix}_CHIP orvane3 PARENT_SCOPE)
    set(${prefix}_STARTUP ${common_startup} ${boards}/orvane3_evb/startup/startup_orvane3.c PARENT_SCOPE)
    set(${prefix}_STARTUP_INCLUDES ${boards}/common/startup/include ${boards}/orvane3_evb/startup PARENT_SCOPE)
    set(${prefix}_DEFAULT_BASE 0xC000 PARENT_SCOPE)
    set(${prefix}_SCRIPT_0xC000 ${boards}/orvane3_evb/linker/orvane3_evb.ld PARENT_SCOPE)
    set(${prefix}_FLASH_SIZE 0x100000 PARENT_SCOPE)
    set(${prefix}_RAM_BASE 0x10000000 PARENT_SCOPE)
    set(${prefix}_RAM_SIZE 0x60000 PARENT_SCOPE)
    set(${prefix}_SIM_KIND Orvane3Evb PARENT_SCOPE)
  else()
    message(FATAL_ERROR "sdk_image: unknown board '${board}' (orvane2_blue_evb or orvane3_evb)")
  endif()
endfunction()

# sdk_image_startup(<board> <rtos> <stack_bytes> <out_sources> <out_includes> <out_defines>)
# The start-up unit as an image of <board> compiles it; for target test
# images that link it with a layout of their own.
function(sdk_image_startup board rtos stack_bytes out_sources out_includes out_defines)
  _sdk_image_board(${board} b)
  if(rtos)
    set(rtos_value 1)
  else()
    set(rtos_value 0)
  endif()
  set(${out_sources} ${b_STARTUP} PARENT_SCOPE)
  set(${out_includes} ${b_STARTUP_INCLUDES} PARENT_SCOPE)
  set(${out_defines} MV_STARTUP_RTOS=${rtos_value} MV_STARTUP_STACK_BYTES=${stack_bytes}u PARENT_SCOPE)
endfunction()

# sdk_image_check(<test> ELF <file> LINK_BASE <a> FLASH_SIZE <n> RAM_BASE <a>
#                 RAM_SIZE <n> [BIN <file>] [HEX <file>] [STACK_BYTES <n>]
#                 [EXPECT_FAIL <regex>])
# Registers CTest test <test> running the image checks on a linked image.
# With EXPECT_FAIL the test passes only when a check rejects the image with
# a message matching <regex>.
function(sdk_image_check test)
  cmake_parse_arguments(ARG "" "ELF;BIN;HEX;LINK_BASE;FLASH_SIZE;RAM_BASE;RAM_SIZE;STACK_BYTES;EXPECT_FAIL" ""
                        ${ARGN})
  set(cmd ${Python3_EXECUTABLE} ${SDK_IMAGE_CHECKER} --name ${test} --elf ${ARG_ELF}
      --link-base ${ARG_LINK_BASE} --flash-size ${ARG_FLASH_SIZE}
      --ram-base ${ARG_RAM_BASE} --ram-size ${ARG_RAM_SIZE})
  if(ARG_BIN)
    list(APPEND cmd --bin ${ARG_BIN})
  endif()
  if(ARG_HEX)
    list(APPEND cmd --hex ${ARG_HEX})
  endif()
  if(ARG_STACK_BYTES)
    list(APPEND cmd --stack-bytes ${ARG_STACK_BYTES})
  endif()
  if(DEFINED ARG_EXPECT_FAIL)
    list(APPEND cmd --expect-fail ${ARG_EXPECT_FAIL})
  endif()
  add_test(NAME ${test} COMMAND ${cmd})
  set_tests_properties(${test} PROPERTIES LABELS image)
endfunction()

function(sdk_image name)
  cmake_parse_arguments(ARG "RTOS" "BOARD;LINK_BASE;STACK_BYTES;LINKER_SCRIPT;CONTROLLER;STACK_DM;STACK_ATT"
                        "SOURCES;LINKS;DEFINES;INCLUDES;RUNNER_PARTS" ${ARGN})
  if(NOT ARG_BOARD)
    message(FATAL_ERROR "sdk_image(${name}): BOARD is required")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "sdk_image(${name}): SOURCES is required")
  endif()
  _sdk_image_board(${ARG_BOARD} b)
  if(NOT ARG_LINK_BASE)
    set(ARG_LINK_BASE ${b_DEFAULT_BASE})
  endif()
  if(NOT ARG_STACK_BYTES)
    set(ARG_STACK_BYTES 11008)
  endif()
  math(EXPR stack_rest "${ARG_STACK_BYTES} % 8")
  if(NOT stack_rest EQUAL 0)
    message(FATAL_ERROR "sdk_image(${name}): STACK_BYTES must be a multiple of 8")
  endif()
  if(NOT ARG_LINKER_SCRIPT)
    if(NOT DEFINED b_SCRIPT_${ARG_LINK_BASE})
      message(FATAL_ERROR "sdk_image(${name}): ${ARG_BOARD} has no linker script for link base ${ARG_LINK_BASE}")
    endif()
    set(ARG_LINKER_SCRIPT ${b_SCRIPT_${ARG_LINK_BASE}})
  endif()
  sdk_image_startup(${ARG_BOARD} "${ARG_RTOS}" ${ARG_STACK_BYTES} startup_sources startup_includes startup_defines)
  set(chip_links platform_hw utils_${b_CHIP} mv_hal_${b_CHIP})
  # The shell, the controller and the host stack over it.
  if(ARG_CONTROLLER)
    if(ARG_CONTROLLER STREQUAL "em9304")
      set(controller_links hci_em9304 hci_drv_em9304 em9304)
    elseif(ARG_CONTROLLER STREQUAL "onchip")
      set(controller_links hci_onchip hci_drv_onchip)
    else()
      message(FATAL_ERROR "sdk_image(${name}): unknown CONTROLLER '${ARG_CONTROLLER}' (em9304 or onchip)")
    endif()
    if(NOT ARG_STACK_DM)
      set(ARG_STACK_DM stack_dm)
    endif()
    if(NOT ARG_STACK_ATT)
      set(ARG_STACK_ATT stack_att)
    endif()
    if(ARG_RTOS)
      set(shell mv_rtos_shell_${ARG_BOARD})
    else()
      set(shell mv_shell_${ARG_BOARD})
    endif()
    set(ARG_LINKS ${shell} ${controller_links} ${ARG_LINKS} app_framework app_generic profiles services
         ${ARG_STACK_ATT} ${ARG_STACK_DM} stack)
    # The scheduler: a bare-metal image names it (wsf, which declares the
    # bare-metal binding); an RTOS image's shell brings it with the kernel's.
    if(NOT ARG_RTOS)
      list(APPEND ARG_LINKS wsf)
    endif()
  elseif(ARG_STACK_DM OR ARG_STACK_ATT)
    message(FATAL_ERROR "sdk_image(${name}): STACK_DM and STACK_ATT need a CONTROLLER")
  endif()
  # The scheduler's OS binding: the kernel's on the chip's port, or none.
  if(ARG_RTOS)
    set(os_binding wsf_os_freertos_${b_CHIP})
  else()
    set(os_binding wsf_os_baremetal)
  endif()

  if(SDK_TARGET)
    add_executable(${name} ${ARG_SOURCES} ${startup_sources})
    set_target_properties(${name} PROPERTIES SUFFIX ".elf")
    set(target ${name})
  else()
    add_library(${name}_firmware OBJECT ${ARG_SOURCES} ${startup_sources})
    set(target ${name}_firmware)
    # The host process has its own main (the runner's, or a test's).
    target_compile_definitions(${target} PRIVATE main=sdk_image_main)
  endif()
  target_compile_options(${target} PRIVATE ${SDK_WARNINGS} $<$<COMPILE_LANGUAGE:CXX>:${SDK_FIRMWARE_CXX_FLAGS}>)
  target_compile_definitions(${target} PRIVATE ${startup_defines} ${ARG_DEFINES})
  target_include_directories(${target} PRIVATE ${ARG_INCLUDES} PUBLIC ${startup_includes})
  target_link_libraries(${target} PUBLIC ${chip_links} ${ARG_LINKS})
  if(SDK_TARGET)
    sdk_os_binding(${target} ${os_binding})
  else()
    # Programs that link the image's firmware (its runner, its tests) take
    # its binding from it.
    set_property(TARGET ${target} PROPERTY INTERFACE_WSF_OS_BINDING ${os_binding})
  endif()

  if(NOT SDK_TARGET)
    set(runner_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_runner.cpp)
    file(GENERATE OUTPUT ${runner_source} CONTENT
"// Generated by sdk_image(): the virtual-board runner of ${name}.
#include \"mv_startup.h\"
#include \"sim/boards/image_runner.hpp\"

int main(int argc, char **argv)
{
    return sim::boards::runImageMain(argc, argv, \"${name}\", sim::boards::BoardKind::${b_SIM_KIND},
                                     __vector_table, MV_VECTOR_TABLE_WORDS, ${ARG_LINK_BASE}u);
}
")
    add_executable(${name} ${runner_source})
    target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
    target_link_libraries(${name} PRIVATE ${name}_firmware sim_boards)
    # The HCI layer's objects: linking the object library to the firmware's
    # object library gives it the layer's headers, not its objects.
    if(ARG_CONTROLLER)
      target_link_libraries(${name} PRIVATE hci_${ARG_CONTROLLER})
    endif()
    sdk_os_binding(${name} ${os_binding})
    foreach(part IN LISTS ARG_RUNNER_PARTS)
      target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${part}>")
    endforeach()
    return()
  endif()

  set(out $<TARGET_FILE_DIR:${name}>/${name})
  target_link_options(${name} PRIVATE
    -nostartfiles
    -T${ARG_LINKER_SCRIPT}
    -L${PROJECT_SOURCE_DIR}/boards/common/linker
    -Wl,-Map=${out}.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
    ${ARG_LINKER_SCRIPT} ${PROJECT_SOURCE_DIR}/boards/common/linker/image_sections.ld)

  set(check_args --name ${name} --elf ${out}.elf --bin ${out}.bin --hex ${out}.hex
      --link-base ${ARG_LINK_BASE} --flash-size ${b_FLASH_SIZE}
      --ram-base ${b_RAM_BASE} --ram-size ${b_RAM_SIZE} --stack-bytes ${ARG_STACK_BYTES})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex ${out}.elf ${out}.hex
    COMMAND ${Python3_EXECUTABLE} ${SDK_IMAGE_CHECKER} ${check_args} --size-report ${out}.size
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.hex
               ${CMAKE_CURRENT_BINARY_DIR}/${name}.size
    VERBATIM)

  sdk_image_check(${name}_image_check
    ELF ${out}.elf BIN ${out}.bin HEX ${out}.hex
    LINK_BASE ${ARG_LINK_BASE} FLASH_SIZE ${b_FLASH_SIZE}
    RAM_BASE ${b_RAM_BASE} RAM_SIZE ${b_RAM_SIZE} STACK_BYTES ${ARG_STACK_BYTES})
endfunction()
