# Runs at install time (cmake --install, or cpack): the menu entry and its
# launcher name the installed programs by full path, under the prefix being
# installed to, which is known only then (cmake --install --prefix DIR; /usr
# in the Debian package).
set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${clorvane_bindir}")
set(CLORVANE_LAUNCHER "${CMAKE_INSTALL_PREFIX}/${clorvane_libexecdir}/clorvane/clorvane-launcher")
set(CLORVANE_APP_ID "${clorvane_app_id}")
configure_file("${clorvane_source}/clorvane-launcher.in" "${clorvane_out}/clorvane-launcher" @ONLY)
configure_file("${clorvane_source}/clorvane.desktop.in" "${clorvane_out}/${clorvane_app_id}.desktop" @ONLY)
file(INSTALL "${clorvane_out}/clorvane-launcher"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${clorvane_libexecdir}/clorvane"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL "${clorvane_out}/${clorvane_app_id}.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${clorvane_datadir}/applications")
