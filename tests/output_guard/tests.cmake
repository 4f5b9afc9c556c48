# The output guard of the companions, in the unit-test program (so that the
# Windows file identity is tested under Wine).
target_sources(meter-unit-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/output_guard_test.cpp)
target_link_libraries(meter-unit-tests PRIVATE meter_log)
