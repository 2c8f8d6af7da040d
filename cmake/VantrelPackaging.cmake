# Install rules and the Debian packages (./run package):
#   vantrel         the desk, vantrel-cli, vantrel-formula, their data, desktop entry, icons,
#                   AppStream metadata, manual pages, /etc/vantrel/Distribution.dst
#   vantrel-server  the demo dealing server, its seed, a systemd unit (not enabled)
# Installed, the programs find their data in share/vantrel beside bin/ and keep the user's
# files in the user's folders (src/foundation/AppPaths.h).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(pkg ${PROJECT_BINARY_DIR}/package-files)
set(pkg_src ${PROJECT_SOURCE_DIR}/data/package)
file(MAKE_DIRECTORY ${pkg}/man ${pkg}/icons)
set(icon_sizes 16 24 32 48 64 128 256)
string(TIMESTAMP release_date "%Y-%m-%d" UTC)
string(TIMESTAMP VANTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(VANTREL_RELEASE_DATE ${release_date})

# Generated files: manual pages from --help, the icon in the theme's sizes, the default
# distribution file, the AppStream file and the Debian change log of this version.
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
set(package_outputs)
set(man_summary_vantrel "trading desk of the Vantrel Trade System")
set(man_summary_vantrel-cli "command-line trading client of the Vantrel Trade System")
set(man_summary_vantrel-formula "run indicator formulas of the Vantrel Trade System over bars")
set(man_summary_vantrel-server "demo dealing server for the Vantrel Trade System")
foreach(program vantrel vantrel-cli vantrel-formula vantrel-server)
  set(page ${pkg}/man/${program}.1.gz)
  if(HELP2MAN)
    add_custom_command(OUTPUT ${page}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1 --name "${man_summary_${program}}"
              --output ${pkg}/man/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${pkg}/man/${program}.1
      DEPENDS ${program}
      COMMENT "Manual page ${program}.1" VERBATIM)
    list(APPEND package_outputs ${page})
  endif()
endforeach()

add_custom_command(OUTPUT ${pkg}/Distribution.dst
  COMMAND vantrel-dst ${PROJECT_SOURCE_DIR}/data/demo/seed.ini ${pkg}/Distribution.dst
  DEPENDS vantrel-dst ${PROJECT_SOURCE_DIR}/data/demo/seed.ini
  COMMENT "Default distribution file" VERBATIM)
set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files ${pkg}/icons/vantrel-${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND vantrel-art ${pkg}/icons ${icon_sizes}
  DEPENDS vantrel-art
  COMMENT "Desktop icons" VERBATIM)
configure_file(${pkg_src}/com.vantrel.tradesystem.metainfo.xml ${pkg}/com.vantrel.tradesystem.metainfo.xml @ONLY)
configure_file(${pkg_src}/changelog.in ${pkg}/changelog @ONLY)
add_custom_command(OUTPUT ${pkg}/changelog.gz
  COMMAND ${GZIP} -9nc ${pkg}/changelog > ${pkg}/changelog.gz
  DEPENDS ${pkg}/changelog VERBATIM)
list(APPEND package_outputs ${pkg}/Distribution.dst ${icon_files} ${pkg}/changelog.gz)
# The icons and the distribution file are drawn/written on every machine; the manual
# pages need help2man (./run setup installs it).
add_custom_target(package_files ALL DEPENDS ${package_outputs})

# The installed programs bind their libraries at start (Debian's hardening: read-only
# relocations, no lazy binding).
foreach(program vantrel vantrel-cli vantrel-formula vantrel-server)
  target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
endforeach()

# ---- vantrel ----
install(TARGETS vantrel vantrel-cli vantrel-formula RUNTIME DESTINATION bin COMPONENT desk)
set(desk_data)
foreach(file English.lng Simplified.lng Traditional.lng Chart.ind chartind.dat qrv.ico login.png fengxian.wav alert.wav)
  list(APPEND desk_data ${VANTREL_BIN_DIR}/${file})
endforeach()
install(FILES ${desk_data} DESTINATION share/vantrel COMPONENT desk)
install(FILES ${pkg_src}/com.vantrel.tradesystem.desktop DESTINATION share/applications COMPONENT desk)
install(FILES ${pkg}/com.vantrel.tradesystem.metainfo.xml DESTINATION share/metainfo COMPONENT desk)
foreach(size ${icon_sizes})
  install(FILES ${pkg}/icons/vantrel-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME vantrel.png COMPONENT desk)
endforeach()
if(HELP2MAN)
  install(FILES ${pkg}/man/vantrel.1.gz ${pkg}/man/vantrel-cli.1.gz ${pkg}/man/vantrel-formula.1.gz
          DESTINATION share/man/man1 COMPONENT desk)
  install(FILES ${pkg}/man/vantrel-server.1.gz DESTINATION share/man/man1 COMPONENT server)
else()
  message(WARNING "help2man not found (./run setup installs it): the packages are made without manual pages")
endif()
# The operator replaces it with the broker's (a configuration file of the package).
install(FILES ${pkg}/Distribution.dst DESTINATION /etc/vantrel COMPONENT desk)
install(FILES ${pkg_src}/copyright ${pkg}/changelog.gz DESTINATION share/doc/vantrel COMPONENT desk)

# ---- vantrel-server ----
install(TARGETS vantrel-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/data/demo/seed.ini DESTINATION share/vantrel-server COMPONENT server)
install(FILES ${pkg_src}/vantrel-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${pkg_src}/copyright ${pkg}/changelog.gz DESTINATION share/doc/vantrel-server COMPONENT server)

# ---- CPack ----
file(WRITE ${pkg}/conffiles "/etc/vantrel/Distribution.dst\n")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_VERSION ${VANTREL_VERSION})
set(CPACK_PACKAGE_CONTACT "Vantrel Packaging <packaging@vantrel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desk server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_DESK_PACKAGE_NAME vantrel)
set(CPACK_DEBIAN_DESK_PACKAGE_SECTION misc)
# What loads at run time and no linker sees: the platform and SQLite plug-ins, the
# sound's multimedia back end, the fonts of the Chinese texts.
set(CPACK_DEBIAN_DESK_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6multimedia6, gstreamer1.0-plugins-base, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, fonts-noto-cjk")
set(CPACK_DEBIAN_DESK_PACKAGE_CONTROL_EXTRA ${pkg}/conffiles)
set(CPACK_DEBIAN_DESK_DESCRIPTION "trading desk for spot contracts with a dealing-desk broker
The Vantrel Trade System desk shows live quotes, charts with technical
indicators, market and pending orders, open positions, account reports
and the broker's mail. It also brings vantrel-cli, a command-line client
over the same trading code, and vantrel-formula, which runs indicator
formulas over bars from a file.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vantrel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "demo dealing server for the Vantrel Trade System
Serves trading, quotes, bar history and news to the Vantrel desk from
demo accounts kept in a SQLite file. A systemd unit (vantrel-server,
not enabled) runs it with its state in /var/lib/vantrel-server.")
# The version of the packages is read again when they are made, so a commit after the
# last configure still shows in it.
set(CPACK_VANTREL_VERSION_TXT ${VANTREL_VERSION_TXT})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/VantrelCPackVersion.cmake)
include(CPack)
