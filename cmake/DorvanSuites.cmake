# Lists the GoogleTest suites of a test executable for CTest (run after each build of it):
#   cmake -DTEST_EXECUTABLE=<exe> -DSUITES_FILE=<out.cmake> [-DSOURCE_DIR=<its test folder>] -P DorvanSuites.cmake
# writes set(dorvan_suites <Suite> ...) into SUITES_FILE. A parameterised suite is listed with its
# prefix ("Cases/FrameTest"), which is also what --gtest_filter takes. With SOURCE_DIR, it also writes
# set(dorvan_peer_suites ...): the suites written in a source file of that folder that starts another program
# (a peer server, a reference reader, a pseudo-terminal pair, a shell command), labelled "peer" rather than
# "quick".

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

# What a test file uses to start another program.
set(peer_markers "TPeerProcess|TPythonPeer|TPostgresServer|TModemPeer|TSmtpPeer|TPtyPair|popen[ \t]*\\(|posix_spawn|system[ \t]*\\(|fork[ \t]*\\(|exec[lv]p?[ \t]*\\(")
set(peer_suites "")
if(SOURCE_DIR)
  file(GLOB sources "${SOURCE_DIR}/*.cpp")
  set(peer_names "")
  foreach(source IN LISTS sources)
    file(READ "${source}" text)
    if(text MATCHES "${peer_markers}")
      string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" found "${text}")
      foreach(one IN LISTS found)
        string(REGEX REPLACE "^.*\\([ \t\r\n]*" "" one "${one}")
        list(APPEND peer_names "${one}")
      endforeach()
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    string(REGEX REPLACE "^.*/" "" name "${suite}")
    list(FIND peer_names "${name}" at)
    if(at GREATER -1)
      list(APPEND peer_suites "${suite}")
    endif()
  endforeach()
endif()

set(content "set(dorvan_suites\n")
foreach(suite IN LISTS suites)
  string(APPEND content "  ${suite}\n")
endforeach()
string(APPEND content ")\nset(dorvan_peer_suites\n")
foreach(suite IN LISTS peer_suites)
  string(APPEND content "  ${suite}\n")
endforeach()
string(APPEND content ")\n")
if(EXISTS "${SUITES_FILE}")
  file(READ "${SUITES_FILE}" before)
endif()
if(NOT before STREQUAL content)
  file(WRITE "${SUITES_FILE}" "${content}")
endif()
