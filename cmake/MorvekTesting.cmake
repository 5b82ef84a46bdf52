# Test helpers: every test executable links GoogleTest and shares one precompiled
# header of the heavy headers (gtest, nlohmann/json), so each suite compiles quickly.
# The suites' own code is compiled unoptimised: it only drives the (optimised) libraries, and
# optimising its many expanded test macros doubled its compile time.
set(MORVEK_TEST_CODE_OPTIONS -O0)
if(MORVEK_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)

  add_library(morvek_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(morvek_test_pch PUBLIC GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  target_precompile_headers(morvek_test_pch PUBLIC
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <string> <vector> <map>)
  target_compile_options(morvek_test_pch PRIVATE ${MORVEK_TEST_CODE_OPTIONS})
endif()

# morvek_add_test(NAME [DISPLAY | OPTIMISED] SOURCES a_test.cpp ... LIBS lib ... [LABELS label ...])
# DISPLAY: the suite needs an X display; it runs as one test under a private Xvfb server
# (and compiles without the shared header, whose flags GTK's would not match), labelled
# "window".
# OPTIMISED: the suite needs an optimised build to finish in time; it runs as one test,
# labelled "optimised", which the sanitizer builds leave out.
# Both are registered whole, so their labels are known before they are built.
# LABELS: CTest labels the scripts select suites by; "threads" marks a suite that runs threads,
# which scripts/sanitize runs under ThreadSanitizer.
function(morvek_add_test name)
  if(NOT MORVEK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "DISPLAY;OPTIMISED" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MORVEK_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock
                        nlohmann_json::nlohmann_json)
  if(ARG_DISPLAY)
    add_test(NAME ${name}
             COMMAND xvfb-run --auto-servernum --server-args=-screen\ 0\ 1280x900x24\ -noreset
                     $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "MORVEK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                         LABELS "window;${ARG_LABELS}")
    return()
  endif()
  target_precompile_headers(${name} REUSE_FROM morvek_test_pch)
  if(ARG_OPTIMISED)
    set(labels optimised ${ARG_LABELS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "MORVEK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                         LABELS "${labels}")
    return()
  endif()
  set(properties ENVIRONMENT "MORVEK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
