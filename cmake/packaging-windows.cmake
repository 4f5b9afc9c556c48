# The Windows zip: the folder the service runs in. meter-service.exe, an
# example site list, the install text and the companions, all at the top; unpacked, the
# folder only needs its sites.txt. The device simulator is not in it: it is
# built on Linux only.
install(TARGETS meter-service meter-check meter-report meter-export RUNTIME DESTINATION .)
# The push of readings to a store, for a scheduled task.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/windows/meter-export-push.cmd DESTINATION .)

# Text files with CR LF line ends, so that every Notepad shows their lines.
# The example is not named sites.txt, so that unpacking a new version over
# an installed folder never replaces the site list in use.
set(METER_ZIP_TEXT ${CMAKE_BINARY_DIR}/packaging-windows)
configure_file(${PROJECT_SOURCE_DIR}/packaging/sites.txt.example
               ${METER_ZIP_TEXT}/sites.example.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/INSTALL.txt ${METER_ZIP_TEXT}/INSTALL.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${METER_ZIP_TEXT}/sites.example.txt ${METER_ZIP_TEXT}/INSTALL.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-win64)

# The manual pages as plain text, rendered at build time. The simulator's is
# left out with the simulator.
find_program(METER_MANDOC mandoc REQUIRED)
foreach(page ${METER_MAN_PAGES})
  if(page STREQUAL "quorvane-sim.1")
    continue()
  endif()
  set(text ${METER_ZIP_TEXT}/man/${page}.txt)
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -DMANDOC=${METER_MANDOC}
                             -DPAGE=${METER_MAN_DIR}/${page} -DOUT=${text}
                             -P ${PROJECT_SOURCE_DIR}/cmake/man-page-text.cmake
                     DEPENDS ${METER_MAN_DIR}/${page} ${PROJECT_SOURCE_DIR}/cmake/man-page-text.cmake
                     VERBATIM)
  list(APPEND METER_MAN_TEXTS ${text})
endforeach()
add_custom_target(man-pages-text ALL DEPENDS ${METER_MAN_TEXTS})
install(FILES ${METER_MAN_TEXTS} DESTINATION man)
