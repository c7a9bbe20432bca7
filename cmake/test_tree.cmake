# Every test in tests/ is built, and every built test runs.
#
# sdk_test_tree_check(<test name> ROOT <directory> [SKIP <subdirectories>])
# At the end of the configure step, writes what the build reaches under ROOT
# to <build>/<test name>.manifest: every directory CMake processed (reached
# by an add_subdirectory) and every source file a target of the build names.
# The CTest test <test name> (tools/test_tree/check_test_tree.py) then walks
# ROOT and fails on a CMakeLists.txt no add_subdirectory reaches or a source
# file (.c, .cc, .cpp) no target builds. SKIP names subdirectories of ROOT,
# relative to it, that belong to another build (the arm preset's tests).
# Directories built by a nested build of their own (ExternalProject) are
# listed in the global property SDK_NESTED_SOURCE_DIRS; what lies under them
# counts as built.

get_filename_component(SDK_TEST_TREE_CHECKER
  ${CMAKE_CURRENT_LIST_DIR}/../tools/test_tree/check_test_tree.py ABSOLUTE)

function(sdk_test_tree_check name)
  cmake_parse_arguments(ARG "" "ROOT" "SKIP" ${ARGN})
  get_filename_component(root "${ARG_ROOT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(manifest ${CMAKE_BINARY_DIR}/${name}.manifest)
  # After every directory of the project has been processed.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
      CALL _sdk_test_tree_write [[${manifest}]] [[${root}]] [[${ARG_SKIP}]])")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME ${name}
    COMMAND Python3::Interpreter ${SDK_TEST_TREE_CHECKER} --root ${root} --manifest ${manifest})
endfunction()

# Directories below <dir>, <dir> included, that CMake processed.
function(_sdk_test_tree_dirs dir out)
  set(dirs ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _sdk_test_tree_dirs(${sub} sub_dirs)
    list(APPEND dirs ${sub_dirs})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(_sdk_test_tree_write manifest root skip)
  _sdk_test_tree_dirs(${CMAKE_SOURCE_DIR} dirs)
  set(lines "root\t${root}\n")
  foreach(sub IN LISTS skip)
    string(APPEND lines "skip\t${root}/${sub}\n")
  endforeach()
  get_property(nested GLOBAL PROPERTY SDK_NESTED_SOURCE_DIRS)
  foreach(dir IN LISTS nested)
    string(APPEND lines "nested\t${dir}\n")
  endforeach()
  foreach(dir IN LISTS dirs)
    string(APPEND lines "dir\t${dir}\n")
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(target_dir ${target} SOURCE_DIR)
      set(sources "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(sources ${target} SOURCES)
      endif()
      get_target_property(interface_sources ${target} INTERFACE_SOURCES)
      foreach(src IN LISTS sources interface_sources)
        # Generator expressions name other targets' objects, not files.
        if(src MATCHES "NOTFOUND$" OR src MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${target_dir})
        string(APPEND lines "source\t${abs}\n")
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${manifest}.tmp "${lines}")
  file(COPY_FILE ${manifest}.tmp ${manifest} ONLY_IF_DIFFERENT)
  file(REMOVE ${manifest}.tmp)
endfunction()
