# What `cmake --install` puts where, and the packages CPack builds from it:
# a Debian package on Linux, a zip on Windows.
set(CPACK_PACKAGE_NAME meter-service)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unattended flow-meter reading service")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-linux.cmake)
endif()
include(CPack)
