# Installing as a desktop application, and the Debian package made from that install.
#
# Included by the top-level CMakeLists.txt after the program's own install rules, so that
# `cmake --install` and `cpack -G DEB` put the same files in the same places:
#   <prefix>/bin/tavrino                                  link to the program (see above)
#   <prefix>/lib/tavrino/tavrino, tavrino-desktop.so      the program and its window module
#   <prefix>/share/applications/com.velmor.tavrino.desktop
#   <prefix>/share/metainfo/com.velmor.tavrino.metainfo.xml
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/com.velmor.tavrino.png, scalable/…svg
# The menu, the icon cache and the software centre pick these up through the triggers of
# Debian's desktop-file-utils, hicolor-icon-theme and appstream, so the package needs no
# maintainer scripts of its own.

set(TAVRINO_APP_ID com.velmor.tavrino)
set(TAVRINO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# ---- Desktop entry, icons, software-centre record ---------------------------------------
install(FILES ${TAVRINO_PACKAGING_DIR}/linux/${TAVRINO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Every size rendered in assets/icons goes to the hicolor theme under the application id,
# which is the name the desktop entry's Icon= asks for; the SVG source serves every other size.
file(GLOB TAVRINO_HICOLOR_PNGS ${CMAKE_SOURCE_DIR}/assets/icons/tavrino-*.png)
foreach(png IN LISTS TAVRINO_HICOLOR_PNGS)
  get_filename_component(stem ${png} NAME_WE)
  string(REGEX REPLACE "^tavrino-" "" size ${stem})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TAVRINO_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TAVRINO_APP_ID}.svg)

# No licence has been chosen for the product yet; AppStream's way of saying so. Change it
# here when one is.
set(TAVRINO_PROJECT_LICENSE LicenseRef-proprietary)
# The release entry carries the version and the date of the sources it is built from: the
# reproducible-builds date when one is given, else the date of the checked-out commit, else
# today.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP TAVRINO_RELEASE_DATE "%Y-%m-%d" UTC)
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs
                    OUTPUT_VARIABLE TAVRINO_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE git_rc)
  endif()
  if(NOT git_rc EQUAL 0 OR NOT TAVRINO_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
    string(TIMESTAMP TAVRINO_RELEASE_DATE "%Y-%m-%d" UTC)
  endif()
endif()
configure_file(${TAVRINO_PACKAGING_DIR}/linux/${TAVRINO_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${TAVRINO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TAVRINO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# ---- The Debian package -----------------------------------------------------------------
# `cd build && cpack -G DEB` → build/tavrino_<version>_<arch>.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrino)
set(CPACK_PACKAGE_VENDOR Velmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop agent development environment")
# The long description, in lines short enough for apt and dpkg to show unwrapped.
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrino ADE opens a project folder and lets several command-line coding
agents work on it at once: interactive agents in terminal panes, and squads
of role agents that work a briefing in phases, each in its own git worktree,
judged by a test command, retried with the error context, merged back,
metered for tokens and cost, and recorded in a history.
The interface is shown in its own window (GTK + WebKitGTK) or, with
--serve, in a browser; without the recommended GTK and WebKitGTK libraries
the program runs in browser mode only.")
set(TAVRINO_PACKAGE_MAINTAINER "Tavrino ADE developers <tavrino@velmor.com>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${TAVRINO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVRINO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build tree is RelWithDebInfo (about 90 MB with its debug sections); users get the
# code without them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Dependencies come from dpkg-shlibdeps, but in two fields: what the program links is
# Depends, and what only the desktop module links (GTK, WebKitGTK, the tray library) is
# Recommends — the program runs in browser mode without them, and apt installs
# recommendations by default, so a desktop gets its window while `--no-install-recommends`
# gives a server the browser-mode program alone. CPack's own SHLIBDEPS switch puts every
# library of every file into Depends, so it stays off and a pre-build script runs
# dpkg-shlibdeps on the staged files instead, one field per file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_TAVRINO_PROGRAM ${TAVRINO_INSTALL_DIR}/tavrino)
set(CPACK_TAVRINO_MODULE ${TAVRINO_INSTALL_DIR}/${TAVRINO_DESKTOP_MODULE_FILE})
set(CPACK_PRE_BUILD_SCRIPTS ${TAVRINO_PACKAGING_DIR}/deb-dependencies.cmake)
include(CPack)
