# The shipped alerting and recording rules, with Prometheus's own checker
# and rule tester (Debian's prometheus package).
find_program(METER_PROMTOOL promtool PATHS /usr/bin NO_DEFAULT_PATH)
if(METER_PROMTOOL)
  add_test(NAME prometheus.rules.check
           COMMAND ${METER_PROMTOOL} check rules
                   ${PROJECT_SOURCE_DIR}/packaging/prometheus/meter-rules.yml)
  add_test(NAME prometheus.rules.test
           COMMAND ${METER_PROMTOOL} test rules meter-rules.test.yml
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(prometheus.rules.check prometheus.rules.test PROPERTIES
                       LABELS "export;prometheus" TIMEOUT 120)
else()
  message(WARNING "promtool not found (Debian package prometheus): the rule tests are left out")
endif()
