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

# qf_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [SHARDS <suffix>=<filter> ...])
# One GoogleTest program, run by CTest as one test; with SHARDS, as one CTest
# test per shard instead (<name>_<suffix>, the cases its GoogleTest filter
# selects), so that the shards of a long program run side by side and each
# stays well within its time limit. A last shard, <name>_rest, runs every
# case that no shard's filter selects, so none is left out; a filter that
# takes cases out again ("<positive>-<negative>") leaves them to another
# shard.
function(qf_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;SHARDS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(runs)
  if(T_SHARDS)
    set(selected)
    foreach(shard IN LISTS T_SHARDS)
      string(FIND "${shard}" "=" at)
      if(at LESS 1)
        message(FATAL_ERROR "qf_add_test(${name}): a shard is <suffix>=<filter>, not '${shard}'")
      endif()
      string(SUBSTRING "${shard}" 0 ${at} suffix)
      math(EXPR from "${at} + 1")
      string(SUBSTRING "${shard}" ${from} -1 filter)
      add_test(NAME ${name}_${suffix} COMMAND ${name} --gtest_filter=${filter})
      list(APPEND runs ${name}_${suffix})
      # What the rest leaves out: the shard's own selection, before any
      # "-" that takes cases out of it again (another shard runs those).
      string(FIND "${filter}" "-" minus)
      if(minus GREATER 0)
        string(SUBSTRING "${filter}" 0 ${minus} filter)
      endif()
      list(APPEND selected ${filter})
    endforeach()
    list(JOIN selected ":" negative)
    add_test(NAME ${name}_rest COMMAND ${name} --gtest_filter=*-${negative})
    list(APPEND runs ${name}_rest)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(runs ${name})
  endif()
  set_tests_properties(${runs} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QF_BIN_DIR=${QF_BIN_DIR};QF_TEST_SERVER_LIST=${CMAKE_BINARY_DIR}/test-servers.list;QF_TEST_PLUGIN_DIR=${QF_TEST_PLUGIN_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:use_tls=0")
endfunction()
