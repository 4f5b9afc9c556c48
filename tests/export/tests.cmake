# meter-export: its parts in several time zones, and the program against
# real Prometheus, node exporter and VictoriaMetrics servers.
add_executable(meter-export-parts-test ${CMAKE_CURRENT_SOURCE_DIR}/export/export_parts_test.cpp)
target_link_libraries(meter-export-parts-test PRIVATE meter_export_parts GTest::gtest
                      GTest::gtest_main)
# The zone is read once per process: one run per zone.
foreach(zone America/New_York Europe/Berlin Australia/Lord_Howe)
  string(REPLACE "/" "_" zone_name ${zone})
  add_test(NAME export.parts.${zone_name} COMMAND meter-export-parts-test)
  set_tests_properties(export.parts.${zone_name} PROPERTIES LABELS export
                       ENVIRONMENT "TZ=${zone}" TIMEOUT 60)
endforeach()

# End to end, with Debian's python3 and the servers of Debian's packages.
foreach(case PrometheusTextfile SilentMeterAlert VictoriaMetricsPush BadInput HostileRuns
        LongHistory PushesAtOnce ZoneOfTheService)
  add_test(NAME export.${case}
           COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../run_unittest.py test_export.${case}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/export)
  set_tests_properties(export.${case} PROPERTIES LABELS export TIMEOUT 120 SKIP_RETURN_CODE 77
                       ENVIRONMENT "METER_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
endforeach()
