# One library target per source directory.
#
#   norda_layer(<target> [DEPS <lib>...])
#
# builds the .cpp files of the calling directory into an object library. Its
# objects are linked whole into every program and test that uses the layer:
# settings and exported run-time functions register themselves from static
# initialisers, and an archive member nobody references would drop them.
#
# Layers that use each other (the utilities and the operating-system layer)
# are bundled with norda_bundle() into one linkable library, so the link
# graph has no cycles.

#
# The layering test holds the folders' includes to the DEPS declared here: a
# folder may include only what its layer links, directly or through its DEPS.
function(norda_layer target)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_DEPS})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES NORDA_FOLDER "${folder}" NORDA_DEPS "${L_DEPS}")
  set_property(GLOBAL APPEND PROPERTY NORDA_LAYERS ${target})
endfunction()

#   norda_bundle(<name> LAYERS <object library>... [DEPS <lib>...])
#
# makes the static library <name>_objects out of the layers' objects and the
# interface target <name> that links it as a whole archive.
function(norda_bundle name)
  cmake_parse_arguments(B "" "" "LAYERS;DEPS" ${ARGN})
  set(objects)
  foreach(layer IN LISTS B_LAYERS)
    list(APPEND objects $<TARGET_OBJECTS:${layer}>)
  endforeach()
  add_library(${name}_objects STATIC ${objects})
  target_link_libraries(${name}_objects PUBLIC ${B_LAYERS} ${B_DEPS})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_objects>")
  set_target_properties(${name} PROPERTIES NORDA_BUNDLE_LAYERS "${B_LAYERS}")
endfunction()

#   norda_write_layer_table(<file>)
#
# writes one line per layer: its folder, a colon and the folders of the layers
# it declares in DEPS, those of a bundle's layers marked with a leading "@"
# (other libraries are left out), for the layering test.
function(norda_write_layer_table file)
  get_property(layers GLOBAL PROPERTY NORDA_LAYERS)
  set(content "")
  foreach(layer IN LISTS layers)
    get_target_property(folder ${layer} NORDA_FOLDER)
    get_target_property(deps ${layer} NORDA_DEPS)
    set(line "${folder}:")
    foreach(dep IN LISTS deps)
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(members ${dep} NORDA_BUNDLE_LAYERS)
      set(mark "@")
      if(NOT members)
        set(members ${dep})
        set(mark "")
      endif()
      foreach(member IN LISTS members)
        get_target_property(member_folder ${member} NORDA_FOLDER)
        if(member_folder)
          string(APPEND line " ${mark}${member_folder}")
        endif()
      endforeach()
    endforeach()
    string(APPEND content "${line}\n")
  endforeach()
  file(WRITE ${file} "${content}")
endfunction()

#   norda_test(<name> DIR <dir> [SINGLE_PROCESS] LIBS <lib>...)
#
# builds the .cpp files of the test directory <dir> (relative to the calling
# directory) into one GoogleTest program and registers each of its tests with
# ctest. A directory without sources makes no program. SINGLE_PROCESS registers
# the program as one ctest test instead, for tests that share an expensive
# set-up made once per process.
function(norda_test name)
  cmake_parse_arguments(T "SINGLE_PROCESS" "DIR" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # Every program runs in folders of its own (see the file).
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/test/PrivateTestFolders.cpp)
  if(NORDA_TSAN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/test/ThreadSanitizerSuppressions.cpp)
  endif()
  # Generated code finds run-time functions by name, so tests export them as the server does.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${dir})
  # Labelled with the program's name, so that a run can select the tests of some programs.
  if(T_SINGLE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "NORDA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "NORDA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${name})
  endif()
endfunction()
