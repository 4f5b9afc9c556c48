# The Debian package: install rules and CPack's DEB settings.
#
# `cmake --install build` puts everything under the install prefix
# (/usr/local by default); the package is built with the prefix /usr, where
# the unit goes to /lib/systemd/system and the rotation snippet to /etc.
include(GNUInstallDirs)

set(METER_LINUX_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/linux)
set(METER_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/meter-service)

# The version has one home, project(); the package's changelog must name it.
file(STRINGS ${METER_LINUX_PACKAGING}/changelog METER_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT METER_CHANGELOG_TOP MATCHES "^meter-service \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog starts with '${METER_CHANGELOG_TOP}': "
                      "its latest entry must be for version ${PROJECT_VERSION}")
endif()
# Debian keeps a package's changelog compressed, reproducibly (no name, no time).
set(METER_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc INPUT_FILE ${METER_LINUX_PACKAGING}/changelog
                OUTPUT_FILE ${METER_CHANGELOG_GZ} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${METER_LINUX_PACKAGING}/changelog)

# The manual pages, compressed as Debian keeps them. The Prometheus rules
# for the exported gauges go with the package's other read-only data.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging/man)
foreach(page ${METER_MAN_PAGES})
  string(REGEX MATCH "[0-9]$" section ${page})
  execute_process(COMMAND gzip -9nc INPUT_FILE ${METER_MAN_DIR}/${page}
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/${page}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${METER_MAN_DIR}/${page})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/${page}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/meter-rules.yml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/meter-service/prometheus)

install(TARGETS meter-service quorvane-sim meter-check meter-report meter-export
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# meter-export's operating files: a path unit per site that writes the
# Prometheus text when the site's log changes, and a timer per site that
# pushes new rows to a store.
install(PROGRAMS ${METER_LINUX_PACKAGING}/meter-export-push DESTINATION ${CMAKE_INSTALL_BINDIR})
# The README's links into docs/ hold in the installed copy too.
install(DIRECTORY docs DESTINATION ${METER_DOC_DIR})
install(FILES README.md ${METER_LINUX_PACKAGING}/copyright
              ${METER_CHANGELOG_GZ}
        DESTINATION ${METER_DOC_DIR})
install(FILES packaging/sites.txt.example DESTINATION ${METER_DOC_DIR}/examples RENAME sites.txt)
install(FILES ${METER_LINUX_PACKAGING}/meter-service.sysusers
        DESTINATION lib/sysusers.d RENAME meter-service.conf)
install(FILES ${METER_LINUX_PACKAGING}/meter-service.tmpfiles
        DESTINATION lib/tmpfiles.d RENAME meter-service.conf)

# The unit names the program by its installed path, and where the unit and
# the snippet go depends on the prefix: both are settled when installing.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(meter_root \"\")
  else()
    set(meter_root \"\${CMAKE_INSTALL_PREFIX}\")
  endif()
  set(METER_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${METER_LINUX_PACKAGING}/meter-service@.service.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/packaging/meter-service@.service\" @ONLY)
  file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/packaging/meter-service@.service\"
       DESTINATION \"\${meter_root}/lib/systemd/system\")
  file(INSTALL \"${METER_LINUX_PACKAGING}/meter-service.logrotate\"
       DESTINATION \"\${meter_root}/etc/logrotate.d\" RENAME meter-service)
  file(INSTALL \"${METER_LINUX_PACKAGING}/meter-export-prom@.path\"
               \"${METER_LINUX_PACKAGING}/meter-export-prom@.service\"
               \"${METER_LINUX_PACKAGING}/meter-export-push@.service\"
               \"${METER_LINUX_PACKAGING}/meter-export-push@.timer\"
       DESTINATION \"\${meter_root}/lib/systemd/system\")
  file(INSTALL \"${METER_LINUX_PACKAGING}/meter-export-push.default\"
       DESTINATION \"\${meter_root}/etc/default\" RENAME meter-export-push)
")

# The package: meter-service_VERSION_amd64.deb.
set(CPACK_GENERATOR DEB)
# The install runs with the prefix /usr into a staging folder (DESTDIR), so
# the rules above see the prefix the package installs to.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "meter-service developers <meter-service@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# systemd-sysusers and systemd-tmpfiles make the user and the folder.
set(CPACK_DEBIAN_PACKAGE_DEPENDS systemd)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS logrotate)
# The summary line comes first by itself; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads flow meters over TCP or UDP at fixed times of the local day and
appends their readings to a log file, one service instance per site
(meter-service@SITE.service, working in /var/lib/meter-service/SITE/).
Includes quorvane-sim, a simulator of the meters for tests and set-up checks.")
set(METER_CONFFILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles)
file(WRITE ${METER_CONFFILES} "/etc/logrotate.d/meter-service\n/etc/default/meter-export-push\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${METER_LINUX_PACKAGING}/postinst ${METER_LINUX_PACKAGING}/prerm
    ${METER_LINUX_PACKAGING}/postrm ${METER_CONFFILES})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
