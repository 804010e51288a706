# Installation and the Debian package. The layout is a Debian games
# package's: programs in <prefix>/games, manual pages in section 6, the
# README and the examples under <prefix>/share/doc/quintle, and one shared,
# initially empty data directory for every node under /var/games.
include(GNUInstallDirs)

set(QN_INSTALL_GAMESDIR "games" CACHE STRING "Programs, relative to the prefix")
set(QN_INSTALL_HELPERDIR "${CMAKE_INSTALL_DATADIR}/quintle" CACHE STRING
    "Helpers not meant for PATH (the per-connection session launcher)")
# /var/games/quintle for a system-wide install (/usr: the package, or
# /usr/local: `make install`), where the manual and the examples say;
# under the prefix's own var directory for any other prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(qn_state_default /var/games/quintle)
else()
  set(qn_state_default "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/games/quintle")
endif()
set(QN_STATE_DIR "${qn_state_default}" CACHE PATH "The nodes' shared data directory (installed empty)")

install(TARGETS quintle quinbull quincfg quinleague RUNTIME DESTINATION ${QN_INSTALL_GAMESDIR})
# The launcher finds quintle next to itself.
install(PROGRAMS examples/quintle-door.sh DESTINATION ${QN_INSTALL_GAMESDIR} RENAME quintle-door)
install(PROGRAMS examples/systemd/quintle-session DESTINATION ${QN_INSTALL_HELPERDIR})

# Manual pages and the changelog go out compressed as Debian wants them;
# gzip -n leaves the name and the time out, so the same source always
# gives the same bytes.
find_program(QN_GZIP gzip REQUIRED)
set(qn_compressed)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/packaging)
foreach(src man/quintle.6 man/quinbull.6 man/quincfg.6 man/quintle-door.6 man/quinleague.6 packaging/changelog)
  set(out ${CMAKE_BINARY_DIR}/${src}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${QN_GZIP} -n9 -c ${CMAKE_SOURCE_DIR}/${src} > ${out}
                     DEPENDS ${CMAKE_SOURCE_DIR}/${src} VERBATIM)
  list(APPEND qn_compressed ${out})
endforeach()
add_custom_target(qn_compressed_docs ALL DEPENDS ${qn_compressed})
install(FILES ${CMAKE_BINARY_DIR}/man/quintle.6.gz ${CMAKE_BINARY_DIR}/man/quinbull.6.gz
              ${CMAKE_BINARY_DIR}/man/quincfg.6.gz ${CMAKE_BINARY_DIR}/man/quintle-door.6.gz
              ${CMAKE_BINARY_DIR}/man/quinleague.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES README.md doc/bbs.md doc/league.md packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)
# Shipped as any directory is; the package's postinst gives it to the games
# group (set-group-ID) unless a dpkg-statoverride says otherwise.
install(DIRECTORY DESTINATION ${QN_STATE_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quintle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lintian wants a name and an address on a real mail domain.
set(QN_PACKAGE_MAINTAINER "Quintle maintainers <maintainers@quintle.example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QN_PACKAGE_MAINTAINER}")
# Debug symbols stay in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime dependencies are named from the shared libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A caller rolls five dice up to three times a turn and fills a thirteen-category
score card; the board keeps statistics and a monthly Hall of Fame.
Programs: quintle (the door), quinbull (bulletins), quincfg (configuration),
quinleague (an InterBBS league over the board's FTN mailer).")
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/packaging/postinst @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postrm.in ${CMAKE_BINARY_DIR}/packaging/postrm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst ${CMAKE_BINARY_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
