# End-to-end tests: the built binaries, run by Debian's python3. Each test
# class is its own CTest test, so that slow ones run side by side.

# meter_e2e_test(MODULE.CLASS [TIMEOUT seconds] [LABELS label...])
# A test file or class that is missing (renamed, say) stops the configure
# step, so no test can quietly run nothing. A class whose every test skips
# is reported as skipped.
function(meter_e2e_test name)
  cmake_parse_arguments(PARSE_ARGV 1 E2E "" "TIMEOUT" "LABELS")
  if(NOT E2E_TIMEOUT)
    set(E2E_TIMEOUT 300)
  endif()
  string(REPLACE "." ";" parts ${name})
  list(GET parts 0 module)
  list(GET parts 1 class)
  set(file ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${module}.py)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "end-to-end test ${name}: ${file} does not exist")
  endif()
  file(STRINGS ${file} found REGEX "^class ${class}[(:]")
  if(NOT found)
    message(FATAL_ERROR "end-to-end test ${name}: no class ${class} in ${file}")
  endif()
  add_test(NAME e2e.${name}
           COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/run_unittest.py ${name}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e.${name} PROPERTIES
                       ENVIRONMENT "METER_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
                       TIMEOUT ${E2E_TIMEOUT} SKIP_RETURN_CODE 77 LABELS "e2e;${E2E_LABELS}")
endfunction()

meter_e2e_test(test_startup.SiteListErrors)
meter_e2e_test(test_startup.FirstCycle)
meter_e2e_test(test_startup.Stop)
meter_e2e_test(test_cycles.TwoCycles)
meter_e2e_test(test_cycles.LogFile)
meter_e2e_test(test_cycles.CycleTime)
meter_e2e_test(test_faults.DeviceComesAndGoes)
meter_e2e_test(test_faults.ConnectNeverAnswered)
meter_e2e_test(test_faults.LogCannotBeWritten)
meter_e2e_test(test_faults.LogSharedWithOthers)
meter_e2e_test(test_faults.FullTable)
meter_e2e_test(test_faults.HostileSiteLists)
meter_e2e_test(test_faults.StopInTheMiddleOfACycle)
meter_e2e_test(test_long_run.LongRun TIMEOUT 600 LABELS long_run)
# valgrind cannot run a binary built with AddressSanitizer.
if(NOT METER_SANITIZE)
  meter_e2e_test(test_memcheck.Memcheck LABELS memcheck)
endif()
meter_e2e_test(test_cycles.HostWithSeveralAddresses)
meter_e2e_test(test_row_moments.RowMoments TIMEOUT 400)
meter_e2e_test(test_row_moments.DamagedLogs)
meter_e2e_test(test_host_faults.FilesystemFull)
meter_e2e_test(test_host_faults.ClosedStandardStreams)
meter_e2e_test(test_host_faults.EmptyTimeZone)
meter_e2e_test(test_host_faults.HangUp)
meter_e2e_test(test_host_faults.LogNotARegularFile)
meter_e2e_test(test_host_faults.ClockChanges)
meter_e2e_test(test_host_faults.FileSizeLimit)
meter_e2e_test(test_host_faults.StrayDatagram)
meter_e2e_test(test_host_faults.ConnectUnderSignals)
meter_e2e_test(test_host_faults.SlowNameServer)
meter_e2e_test(test_host_faults.OutOfFileDescriptors)
# A stream that cannot be set up on a log just created: an fdopen that fails
# once, loaded into the service (a sanitized build must come first itself).
if(NOT METER_SANITIZE)
  add_library(fail-log-fdopen MODULE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fail_log_fdopen.cpp)
  target_link_libraries(fail-log-fdopen PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(fail-log-fdopen PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR})
  meter_e2e_test(test_host_faults.StreamNotSetUp)
endif()

# meter-check, the companion that checks a site list before the first window.
foreach(name Outcomes Verdict Midnight ThreadLimit SiteListAndArguments)
  meter_e2e_test(test_meter_check.${name} TIMEOUT 120 LABELS meter_check)
endforeach()
