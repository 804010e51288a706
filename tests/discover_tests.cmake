# Run after each build of the test binary (cmake -P): lists its tests with
# the file each is in, and writes the ctest file that adds one ctest per
# test with its labels (see tests/CMakeLists.txt for the rules).
#   TEST_BINARY   the test binary
#   OUTPUT        the ctest file to write
#   WORK_DIR      where the tests run
#   RULES         a file setting E2E_FILES, E2E_SUITES and SLOW_SUITES
#   TIMEOUT       seconds for each test

cmake_minimum_required(VERSION 3.25)

include("${RULES}")
set(json "${OUTPUT}.json")
execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests "--gtest_output=json:${json}"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_BINARY} failed (${rc}):\n${out}")
endif()
file(READ "${json}" listing)

set(script "# Written by discover_tests.cmake from ${TEST_BINARY}\n")
set(count 0)
string(JSON suites LENGTH "${listing}" testsuites)
math(EXPR last_suite "${suites} - 1")
foreach(i RANGE ${last_suite})
  string(JSON suite_json GET "${listing}" testsuites ${i})
  string(JSON suite GET "${suite_json}" name)
  # A parameterised suite is Instance/Suite: the rules name the suite.
  string(REGEX REPLACE "^.*/" "" suite_rule_name "${suite}")
  string(JSON tests LENGTH "${suite_json}" testsuite)
  if(tests EQUAL 0)
    continue()
  endif()
  math(EXPR last_test "${tests} - 1")
  foreach(j RANGE ${last_test})
    string(JSON test GET "${suite_json}" testsuite ${j} name)
    string(JSON file GET "${suite_json}" testsuite ${j} file)
    get_filename_component(file "${file}" NAME)
    set(name "${suite}.${test}")

    set(labels)
    if(file IN_LIST E2E_FILES OR suite_rule_name IN_LIST E2E_SUITES)
      list(APPEND labels e2e)
    endif()
    if(suite_rule_name IN_LIST SLOW_SUITES)
      list(APPEND labels slow)
    endif()
    if(NOT labels)
      set(labels unit)
    endif()
    string(REPLACE ";" "," label_env "${labels}")
    set(extra)
    if(test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
      string(APPEND extra " DISABLED TRUE")
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_BINARY}]==] [==[--gtest_filter=${name}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK_DIR}]==] TIMEOUT ${TIMEOUT}"
      " LABELS [==[${labels}]==] ENVIRONMENT [==[QN_TEST_LABELS=${label_env}]==]"
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]${extra})\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} lists no test")
endif()
# Written whole, then renamed: ctest never reads half a file.
file(WRITE "${OUTPUT}.new" "${script}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
