# Run by cpack after the files are staged and before the package is made: fills Depends
# with the libraries the program needs and Recommends with those that only its desktop
# module needs (see package.cmake for why they are apart).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(program ${root}/${CPACK_TAVRINO_PROGRAM})
set(module ${root}/${CPACK_TAVRINO_MODULE})
if(NOT EXISTS ${program})
  message(FATAL_ERROR "tavrino: the staged package has no program at ${program}")
endif()

find_program(TAVRINO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT TAVRINO_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "tavrino: dpkg-shlibdeps (Debian dpkg-dev) is needed to work out the package's dependencies")
endif()

set(fields -dDepends ${program})
if(EXISTS ${module})
  list(APPEND fields -dRecommends ${module})
endif()

# dpkg-shlibdeps wants to be in a source tree (it reads debian/control), and a DEBIAN
# folder above the files tells it where the package's root is.
set(work ${CPACK_TEMPORARY_DIRECTORY}/../tavrino-shlibdeps)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian ${CPACK_TEMPORARY_DIRECTORY}/DEBIAN)
file(WRITE ${work}/debian/control "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${TAVRINO_DPKG_SHLIBDEPS} -O ${fields}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work} ${CPACK_TEMPORARY_DIRECTORY}/DEBIAN)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tavrino: dpkg-shlibdeps failed (${rc}):\n${err}")
endif()

# Lines "shlibs:Depends=…" and "shlibs:Recommends=…"; a package already in Depends is not
# repeated in Recommends (dpkg-shlibdeps keeps each in its strongest field).
if(out MATCHES "shlibs:Depends=([^\n]+)")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
else()
  message(FATAL_ERROR "tavrino: dpkg-shlibdeps found no libraries for the program:\n${out}\n${err}")
endif()
# libcurl is loaded by the updater's first download, not linked, so no tool can read it off
# the program: it is named here. Without it everything but the update check works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4")
if(out MATCHES "shlibs:Recommends=([^\n]+)")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}, libcurl4")
endif()
message(STATUS "tavrino: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
message(STATUS "tavrino: Recommends: ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
