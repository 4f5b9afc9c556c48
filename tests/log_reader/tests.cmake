# The shared meter.csv reader, in the unit-test program (so it also runs
# under Wine with the Windows build).
target_sources(meter-unit-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/log_reader_test.cpp)
target_link_libraries(meter-unit-tests PRIVATE meter_log)

# The moment of a row through every kind of zone change. The zone is read
# once per process: one run per zone.
add_executable(meter-row-moment-test ${CMAKE_CURRENT_LIST_DIR}/row_moment_test.cpp)
target_link_libraries(meter-row-moment-test PRIVATE meter_log GTest::gtest GTest::gtest_main)
if(NOT WIN32)
  foreach(zone America/New_York America/Havana Australia/Lord_Howe Europe/Volgograd
               America/Santiago Australia/Sydney)
    string(REPLACE "/" "_" zone_name ${zone})
    add_test(NAME row_moment.${zone_name} COMMAND meter-row-moment-test)
    set_tests_properties(row_moment.${zone_name} PROPERTIES LABELS unit
                         ENVIRONMENT "TZ=${zone}" TIMEOUT 60)
  endforeach()
endif()
