# Helpers shared by every area of the build.

# qf_add_plugin(<name> SOURCES ... [LIBS ...] [TEST_ONLY])
# A storage plug-in: lib<name>.so with hidden symbols that exports exactly the
# eleven plug-in functions (the version script hides everything else).
function(qf_add_plugin name)
  cmake_parse_arguments(P "TEST_ONLY" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  target_link_libraries(${name} PRIVATE qfcontract ${P_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
  if(P_TEST_ONLY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QF_TEST_PLUGIN_DIR})
  endif()
endfunction()

# qf_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s])
# One GoogleTest program, run by CTest as one test.
function(qf_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QF_BIN_DIR=${QF_BIN_DIR};QF_TEST_SERVER_LIST=${CMAKE_BINARY_DIR}/test-servers.list;QF_TEST_PLUGIN_DIR=${QF_TEST_PLUGIN_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:use_tls=0")
endfunction()
