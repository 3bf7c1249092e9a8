# vexo_module(<name> DEPS <targets...>)
# One static library per module folder: every .cc beside the CMakeLists that
# is not a *_test.cc, *_fuzz.cc, *_bench.cc or *_main.cc. The folder's *_test.cc files
# form one GoogleTest binary, <name>_test, labelled "unit".
function(vexo_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_cc CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  set(lib_cc "")
  set(test_cc "")
  foreach(f IN LISTS all_cc)
    if(f MATCHES "_test\\.cc$")
      list(APPEND test_cc "${f}")
    elseif(NOT f MATCHES "_(fuzz|bench|main)\\.cc$")
      list(APPEND lib_cc "${f}")
    endif()
  endforeach()
  add_library(vexo_${name} STATIC ${lib_cc})
  target_include_directories(vexo_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(vexo_${name} PUBLIC ${ARG_DEPS})
  if(test_cc)
    add_executable(${name}_test ${test_cc})
    target_link_libraries(${name}_test PRIVATE vexo_${name} vexo_testing ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS unit TIMEOUT 600)
  endif()
endfunction()
