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

install(TARGETS quintle quinbull quincfg RUNTIME DESTINATION ${QN_INSTALL_GAMESDIR})
# The launcher finds quintle next to itself.
install(PROGRAMS examples/quintle-door.sh DESTINATION ${QN_INSTALL_GAMESDIR} RENAME quintle-door)
install(PROGRAMS examples/systemd/quintle-session DESTINATION ${QN_INSTALL_HELPERDIR})
install(FILES man/quintle.6 man/quinbull.6 man/quincfg.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES README.md doc/bbs.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)
install(DIRECTORY DESTINATION ${QN_STATE_DIR}
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quintle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Quintle maintainers <quintle@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime dependencies are named from the shared libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A caller rolls five dice up to three times a turn and fills a thirteen-category
score card; the board keeps statistics and a monthly Hall of Fame.
Programs: quintle (the door), quinbull (bulletins), quincfg (configuration).")
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/packaging/postinst @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
