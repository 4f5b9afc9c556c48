# The notification protocol against a socket of the test's own.
add_executable(meter-service-manager-test systemd/service_manager_test.cpp)
target_link_libraries(meter-service-manager-test PRIVATE meter_platform GTest::gtest GTest::gtest_main)
gtest_discover_tests(meter-service-manager-test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# The Debian package and its unit under a real systemd booted in namespaces
# the test makes. Needs root; skipped (77) otherwise or when systemd cannot
# boot. Not in a sanitizer build: the package holds a release build.
if(NOT METER_SANITIZE)
  add_test(NAME systemd.unit
           COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../run_unittest.py test_unit.Unit
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/systemd)
  set_tests_properties(systemd.unit PROPERTIES
                       ENVIRONMENT "METER_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
                       LABELS systemd
                       SKIP_RETURN_CODE 77
                       TIMEOUT 240)
endif()
