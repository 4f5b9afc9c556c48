# The shared meter.csv reader, in the unit-test program (so it also runs
# under Wine with the Windows build).
target_sources(meter-unit-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/log_reader_test.cpp)
target_link_libraries(meter-unit-tests PRIVATE meter_log)
