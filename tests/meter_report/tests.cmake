# meter-report end to end: the built program, its page in headless
# Chromium, its summaries and its golden page. One CTest test per class, so
# they run side by side.
foreach(class Summaries Input Hostile Golden Browser)
  add_test(NAME meter_report.${class}
           COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../run_unittest.py
                   test_meter_report.${class}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(meter_report.${class} PROPERTIES
                       LABELS meter_report TIMEOUT 120 SKIP_RETURN_CODE 77
                       ENVIRONMENT "METER_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
endforeach()

# Consumption: the table by hand, a property, LibreOffice Calc, the bars.
foreach(class Table Property Calc Bars)
  add_test(NAME meter_report.consumption.${class}
           COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../run_unittest.py
                   test_consumption.${class}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(meter_report.consumption.${class} PROPERTIES
                       LABELS meter_report TIMEOUT 300 SKIP_RETURN_CODE 77
                       ENVIRONMENT "METER_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
endforeach()
