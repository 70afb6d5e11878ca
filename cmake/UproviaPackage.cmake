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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # uprovia_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${UPROVIA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${UPROVIA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the Wayland platform plugin, and
# the fonts that draw the two Chinese interfaces.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first line is the synopsis; CPack indents the rest and turns empty lines into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "firmware-upgrade station for access-control devices
Uprovia upgrades the firmware of access-control controllers, card readers
and network link units. The operator picks a .QLB firmware file, connects
to the device over a serial port or TCP, and the station switches it into
its loader, checks its model, then erases, programs, reads back and starts
the new firmware.

The package holds the window (uprovia), the same steps for scripts and the
factory floor (uprovia-cli), and a simulated device to try the station on
without hardware (uprovia-devsim).")

include(CPack)
