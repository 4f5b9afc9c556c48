# The manual pages: mandoc's checker, and every option of a program in its
# page and back, taken from the built programs' own usage texts.
add_test(NAME man.pages
         COMMAND ${METER_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../run_unittest.py test_pages.Pages
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(man.pages PROPERTIES LABELS man TIMEOUT 120
                     ENVIRONMENT "METER_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
