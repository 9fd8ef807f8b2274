# Read by CTest before it runs (TEST_INCLUDE_FILES): one CTest entry per GoogleTest suite
# of TEST_BINARY, named PREFIX.<suite>, which runs the suite's cases in one process. A
# process per case cost more than the cases themselves; a suite keeps them together, and
# tests that fork, kill or mount do that in children of their own.
#
# Set before including: TEST_BINARY, PREFIX, LOCALE_ENVIRONMENT (the locale the tests
# run in), SLOW_SUITES (labelled slow and run alone:
# still run by `make test`, left out by `ctest -LE slow`), SKIP_CODE (the exit status of a
# run whose every case was skipped); TEST_EMULATOR, when set, runs the binary (wine, for a
# Windows build).
execute_process(COMMAND ${TEST_EMULATOR} "${TEST_BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  add_test("${PREFIX}.listing" ${TEST_EMULATOR} "${TEST_BINARY}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends its name with ".": "Cases/PowerLoss."
  if(NOT line MATCHES "^([^ #][^ ]*)\\.")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  set(name "${PREFIX}.${suite}")
  add_test("${name}" ${TEST_EMULATOR} "${TEST_BINARY}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES SKIP_RETURN_CODE ${SKIP_CODE} TIMEOUT 900
                      ENVIRONMENT_MODIFICATION "${LOCALE_ENVIRONMENT}")
  if(suite IN_LIST SLOW_SUITES)
    # Alone: gigabytes written beside them would slow every other test's syncs down.
    set_tests_properties("${name}" PROPERTIES LABELS slow RUN_SERIAL TRUE)
  endif()
endforeach()
