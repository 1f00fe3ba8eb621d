# Run after a test program is linked (cmake -P, see zzz_add_tests): lists the
# GoogleTest suites of PROGRAM and writes OUTPUT, the CTest file that
# registers one test per suite, "<NAME>/<suite>", running PROGRAM with
# --gtest_filter=<suite>.* in WORKING_DIRECTORY, labelled LABELS. A suite
# whose every test skipped shows as skipped: the program exits 77 then
# (tests/support/TestMain.h), never for a failed test.
execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _status
  TIMEOUT 60)
if(NOT _status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_status}):\n${_listing}${_errors}")
endif()

string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_text "")
set(_count 0)
foreach(_line IN LISTS _lines)
  # A suite's line is its name and a dot ("Suite." or, for typed and
  # parameterised suites, "Prefix/Suite.  # TypeParam = ..."); its tests
  # follow indented.
  if(_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    if(_suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(_name "${NAME}/${_suite}")
    string(APPEND _text
      "add_test([==[${_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS [==[${LABELS}]==] SKIP_RETURN_CODE 77)\n")
    math(EXPR _count "${_count} + 1")
  endif()
endforeach()
if(_count EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} lists no test suite:\n${_listing}")
endif()
file(WRITE "${OUTPUT}" "${_text}")
