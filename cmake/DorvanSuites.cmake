# Lists the GoogleTest suites of a test executable for CTest (run after each build of it):
#   cmake -DTEST_EXECUTABLE=<exe> -DSUITES_FILE=<out.cmake> -P DorvanSuites.cmake
# writes set(dorvan_suites <Suite> ...) into SUITES_FILE. A parameterised suite is listed with its
# prefix ("Cases/FrameTest"), which is also what --gtest_filter takes.

set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}${listing}")
endif()

# Only the suite lines matter: drop what could split the list (a parameter printed with a ';').
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
endif()

set(content "set(dorvan_suites\n")
foreach(suite IN LISTS suites)
  string(APPEND content "  ${suite}\n")
endforeach()
string(APPEND content ")\n")
if(EXISTS "${SUITES_FILE}")
  file(READ "${SUITES_FILE}" before)
endif()
if(NOT before STREQUAL content)
  file(WRITE "${SUITES_FILE}" "${content}")
endif()
