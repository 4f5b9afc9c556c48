# Platform-layer tests in the unit-test program: the parity checks on both
# systems, the Windows file sharing only where Windows enforces it.
target_sources(meter-unit-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_parity_test.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/log_file_test.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/file_lock_test.cpp)
if(WIN32)
  target_sources(meter-unit-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/share_mode_test.cpp)
endif()

# Under Wine, in the Windows build: each test file runs as one CTest test,
# through the runner the end-to-end tests use. They compare with the Linux
# build in METER_LINUX_BUILD_DIR, and run one at a time (see the windows test
# preset): meter-unit-tests and windows.test_under_wine share the Wine prefix
# that scripts/test-windows.sh makes; windows.test_service_under_wine makes
# its own.
if(WIN32)
  set(METER_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH
      "The Linux build the Windows programs are held to")
  foreach(file test_under_wine test_service_under_wine)
    add_test(NAME windows.${file}
             COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../run_unittest.py ${file}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(windows.${file} PROPERTIES LABELS windows TIMEOUT 600 SKIP_RETURN_CODE 77
                         ENVIRONMENT "METER_BUILD_DIR=${METER_LINUX_BUILD_DIR};METER_WINDOWS_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endif()
