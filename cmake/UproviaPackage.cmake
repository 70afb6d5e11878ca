# `make package` (the target `package`): build/uprovia_<version>_amd64.deb from the install
# rules, with its library dependencies computed from the binaries by dpkg-shlibdeps.
if(NOT UNIX OR APPLE)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME uprovia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Uprovia developers")
set(CPACK_PACKAGE_CONTACT ${UPROVIA_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON) # the default build keeps debug info; the package does not
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

# Two packages: uprovia-cli (the command line and the simulator, with Qt's core, network and
# serial-port libraries only) for station hosts without a screen, and uprovia (the window and
# its desktop files), which depends on it: the window's users get the command line and the
# simulator too, and the programs are never packaged twice.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME uprovia-cli)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME uprovia)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # <package>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${UPROVIA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${UPROVIA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "uprovia-cli (= ${PROJECT_VERSION})")
# Loaded at run time, so dpkg-shlibdeps cannot see them: the Wayland platform plugin, and
# the fonts that draw the two Chinese interfaces.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# uprovia-cli makes the lock folder's group and the folder when installed, not at the next boot.
# The package takes control files by their own names: the script goes in as "postinst".
configure_file(${PROJECT_SOURCE_DIR}/packaging/uprovia-cli.postinst
    ${PROJECT_BINARY_DIR}/packaging/cli/postinst COPYONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/cli/postinst)
# The first line is the synopsis; CPack indents the rest and turns empty lines into " .".
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "firmware-upgrade station for access-control devices, command line
Uprovia upgrades the firmware of access-control controllers, card readers
and network link units. The operator or a script picks a .QLB firmware
file, connects to the devices over serial ports or TCP, and the station
switches each into its loader, checks its model, then erases, programs,
reads back and starts the new firmware.

This package holds the command line (uprovia-cli), for scripts, service
work and the factory floor, and a simulated device to try the station on
without hardware (uprovia-devsim). It needs no graphics.")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "firmware-upgrade station for access-control devices, window
Uprovia upgrades the firmware of access-control controllers, card readers
and network link units. The operator picks a .QLB firmware file, connects
to the device over a serial port or TCP, and the station switches it into
its loader, checks its model, then erases, programs, reads back and starts
the new firmware.

This package holds the window (uprovia) for an operator at a desk, and
its window for several devices at once.")

include(CPack)
