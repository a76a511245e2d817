# Installs like a desktop application (program, menu entry, hicolor icons,
# AppStream metainfo) and packages that as a .deb with CPack:
#   cmake --install <build> [--prefix /usr]
#   cd <build> && cpack -G DEB
include(GNUInstallDirs)

set(TESSORA_APP_ID org.norvessa.Tessora)
set(TESSORA_HOMEPAGE "https://www.norvessa.org" CACHE STRING "Home page named in the metainfo and the package")
# AppStream takes only web addresses for screenshots; docs/screenshot.png is
# published there.
set(TESSORA_SCREENSHOT_URL "https://www.norvessa.org/tessora/screenshot.png"
    CACHE STRING "Web address of docs/screenshot.png for the AppStream metainfo")
set(TESSORA_RELEASE_DATE 2024-05-14)
# The font the window is drawn with (metric-compatible with the one it was
# laid out for), a dependency of the package.
set(TESSORA_FONT_PACKAGE fonts-liberation2 CACHE STRING "Debian package of the window's font")

configure_file(resources/${TESSORA_APP_ID}.metainfo.xml.in ${TESSORA_APP_ID}.metainfo.xml @ONLY)

install(TARGETS tessora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/${TESSORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TESSORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES resources/icons/${TESSORA_APP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${TESSORA_APP_ID}.png)
endforeach()
install(FILES resources/icons/${TESSORA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME tessora)
set(CPACK_PACKAGE_VENDOR Norvessa)
set(CPACK_PACKAGE_CONTACT "Norvessa <contact@norvessa.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop front end for the xtb quantum chemistry program")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessora loads XYZ, MOL and PDB structures, builds the xtb command line and detailed input
from the task, method and options chosen in its window, runs jobs (one or a batch), lists and
stops them, and shows the end of a job's output live. It opens structures in Jmol.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSORA_HOMEPAGE})
# The libraries come from the binary (dpkg-shlibdeps); the programs it
# starts and the font are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SQLite driver is a plugin, loaded at run time, so the binary's own
# library dependencies do not name it.
if(TESSORA_QT STREQUAL "6")
  set(TESSORA_SQL_DRIVER_PACKAGE libqt6sql6-sqlite)
else()
  set(TESSORA_SQL_DRIVER_PACKAGE libqt5sql5-sqlite)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "xtb, jmol, default-jre | java-runtime, ${TESSORA_FONT_PACKAGE}, ${TESSORA_SQL_DRIVER_PACKAGE}")
include(CPack)
