# Common compile settings and helpers shared by every directory of the SDK.

# Warnings apply to our own code only; third-party sources get their own flags.
# With SDK_WERROR (both presets set it, so CI does) a warning fails the build.
set(SDK_WARNINGS -Wall -Wextra)
option(SDK_WERROR "Treat compiler warnings in the SDK's own code as errors" OFF)
if(SDK_WERROR)
  list(APPEND SDK_WARNINGS -Werror)
endif()

# Firmware code follows the embedded subset on both builds so that host tests
# exercise exactly what runs on the target.
set(SDK_FIRMWARE_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# sdk_firmware_library(<name> [STATIC|OBJECT] SOURCES ... [PUBLIC_INCLUDES ...]
#                      [PRIVATE_INCLUDES ...] [LINKS ...])
# A library that is part of the firmware: built for the target and, with the
# same sources, for the host where it talks to the virtual board.
# PUBLIC_INCLUDES hold the module's interface, PRIVATE_INCLUDES its internal
# headers, which no other module sees (tools/layering/check_layering.py checks the
# sources for the same).
function(sdk_firmware_library name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;PUBLIC_INCLUDES;PRIVATE_INCLUDES;LINKS;DEFINES"
                        ${ARGN})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDES})
  if(ARG_PRIVATE_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_PRIVATE_INCLUDES})
  endif()
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:${SDK_FIRMWARE_CXX_FLAGS}>)
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
  endif()
endfunction()

# sdk_object_module(<name> SOURCES ... [PUBLIC_INCLUDES ...] [PRIVATE_INCLUDES ...]
#                   [LINKS ...] [DEFINES ...])
# An object module the SDK delivers: an object library whose object files a
# product's own build links, whatever compiler options it uses. They hold
# machine code, never the link-time optimiser's intermediate form, so the
# module is compiled without link-time optimisation (the images keep it: a
# chip library that bundles a module compiles the module's sources itself).
# The arm preset's object_module_check tests every module
# (tests/object_modules).
function(sdk_object_module name)
  sdk_firmware_library(${name} OBJECT ${ARGN})
  sdk_deliver_object_module(${name} ${name})
endfunction()

# sdk_deliver_object_module(<module> <object library>)
# Lists <object library>, built without link-time optimisation, as the
# delivered object module <module> (see sdk_object_module).
function(sdk_deliver_object_module module target)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
  set_property(GLOBAL APPEND PROPERTY SDK_OBJECT_MODULES "${module}=${target}")
endfunction()

# sdk_host_library(<name> SOURCES ... [PUBLIC_INCLUDES ...] [LINKS ...])
# Host-only code: the virtual board, its models, peers and test support.
function(sdk_host_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDES})
  target_link_libraries(${name} PRIVATE $<TARGET_NAME_IF_EXISTS:stack_internals>)
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# sdk_os_binding(<program> [<binding>] [LINKS ...])
# Names the scheduler's OS binding of a program (see
# zeridur/ws-core/sw/wsf/CMakeLists.txt): <binding> when given, else the one
# the first of LINKS that declares one declares (INTERFACE_WSF_OS_BINDING:
# an image's firmware, a shell, `wsf`), else the bare-metal one. A program
# that never links the scheduler is not affected.
function(sdk_os_binding program)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  set(binding "${ARG_UNPARSED_ARGUMENTS}")
  if(NOT binding)
    foreach(lib IN LISTS ARG_LINKS)
      if(TARGET ${lib})
        get_target_property(declared ${lib} INTERFACE_WSF_OS_BINDING)
        if(declared)
          set(binding ${declared})
          break()
        endif()
      endif()
    endforeach()
  endif()
  if(NOT binding)
    set(binding wsf_os_baremetal)
  endif()
  set_property(TARGET ${program} PROPERTY WSF_OS_BINDING ${binding})
endfunction()

# sdk_host_test(<name> SOURCES ... [LINKS ...] [OS_BINDING <binding>] [COST <seconds>])
# A GoogleTest executable registered with CTest, one CTest entry per test
# case. Its scheduler's OS binding is OS_BINDING, or the one its LINKS
# declare, or the bare-metal one (sdk_os_binding). COST, about how long each
# case runs, is given to the long ones: CTest starts those first, so that
# none of them is left to run alone at the end.
function(sdk_host_test name)
  cmake_parse_arguments(ARG "" "OS_BINDING;COST" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main
                        $<TARGET_NAME_IF_EXISTS:stack_internals>)
  sdk_os_binding(${name} ${ARG_OS_BINDING} LINKS ${ARG_LINKS})
  set(properties TIMEOUT 120)
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/fuzz.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/image.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ota.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/test_tree.cmake)

if(NOT SDK_TARGET)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Host programs are linked at a fixed address: CTest starts one process
  # per test case, and a position-independent test program of this size
  # (sanitizer metadata included) has the loader apply half a million
  # relocations, and copy the pages they touch, at every start.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # The host preset runs everything under the address and undefined-behaviour
  # sanitizers; a sanitizer report fails the test.
  option(SDK_SANITIZE "Build the host with ASan and UBSan" OFF)
  if(SDK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Code that poisons memory of its own (the buffer pools) or reads up to
    # a poisoned boundary (test rigs) asks this, whatever the compiler.
    add_compile_definitions(SDK_ASAN=1)
  endif()
  # Every host program gathers the firmware's statics in one range, which
  # the virtual board gives its power-on contents at each reset
  # (sim/core/include/sim/firmware_ram.hpp).
  set(SDK_HOST_FIRMWARE_RAM_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host_firmware_ram.ld)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:-T,${SDK_HOST_FIRMWARE_RAM_SCRIPT}>")
endif()

# Debian source packages fetched by tools/setup (opus, nanopb, mbedtls): never
# committed, built by the SDK's own CMake for host and target.
set(SDK_SOURCES_DIR "${PROJECT_SOURCE_DIR}/build/sources" CACHE PATH
    "Where tools/setup unpacks the pinned source packages")

# sdk_generated_source(<output> GENERATOR <script> MODE <--option> COMMENT <text>)
# Runs one of our patch-set generators (tools/*/gen_*.py, which share
# tools/pylib/gen_source.py) at build time: `<script> <--option> <output>`.
function(sdk_generated_source output)
  cmake_parse_arguments(ARG "" "GENERATOR;MODE;COMMENT" "" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${output}
    COMMAND Python3::Interpreter ${ARG_GENERATOR} ${ARG_MODE} ${output}
    DEPENDS ${ARG_GENERATOR} ${PROJECT_SOURCE_DIR}/tools/pylib/gen_source.py
    COMMENT ${ARG_COMMENT}
    VERBATIM)
endfunction()

# sdk_hex_setting(<out> <setting> <default> <digits> <what>)
# A build setting of <digits> hex digits (a key, a UUID, encoded bytes),
# byte 0 first, checked at configure time; <out> gets its bytes as a C
# initialiser list ("0xA5,0xC3,...") for a compile definition.
function(sdk_hex_setting out setting default digits what)
  set(${setting} "${default}" CACHE STRING "${what} (${digits} hex digits, byte 0 first)")
  set(value "${${setting}}")
  string(LENGTH "${value}" len)
  if(NOT value MATCHES "^[0-9A-Fa-f]+$" OR NOT len EQUAL digits)
    message(FATAL_ERROR "${setting} must be ${digits} hex digits")
  endif()
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${value}")
  string(REGEX REPLACE ",$" "" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
