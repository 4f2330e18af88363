# Chosen per generator when cpack runs: the archive is the portable folder, the Debian
# package the system layout under /usr.
if(CPACK_GENERATOR STREQUAL "TGZ")
  if(CPACK_TALVORO_UPDATE_PUBLIC_KEY STREQUAL "")
    message(FATAL_ERROR "The portable archive upgrades itself and must be built with the "
      "operator's update key: make one with `talvoro-signinfo keygen KEY`, configure with "
      "-DTALVORO_UPDATE_PUBLIC_KEY=<the 64 hex digits it prints>, build, then run cpack again "
      "(`cpack -G DEB` makes the Debian package alone).")
  endif()
  set(CPACK_COMPONENTS_ALL portable)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_FILE_NAME "talvoro-${CPACK_PACKAGE_VERSION}-linux-x86_64")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "talvoro-${CPACK_PACKAGE_VERSION}")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL system)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
