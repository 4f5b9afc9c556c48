# What `cmake --install` puts where, and the packages CPack builds from it:
# a Debian package on Linux, a zip on Windows.
set(CPACK_PACKAGE_NAME meter-service)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unattended flow-meter reading service")
# The manual pages, mdoc sources: installed compressed on Linux, rendered as
# plain text into the Windows zip.
set(METER_MAN_DIR ${PROJECT_SOURCE_DIR}/packaging/man)
set(METER_MAN_PAGES meter-service.8 meter-check.1 meter-report.1 meter-export.1
                    meter-export-push.1 quorvane-sim.1 sites.txt.5 meter.csv.5)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-linux.cmake)
endif()
include(CPack)
