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
