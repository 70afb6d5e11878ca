# What `cmake --install` puts where (GNUInstallDirs): the three programs in bin/, and on
# Linux the desktop entry, the icon, the AppStream metainfo, the manual pages and the
# packages' copyright and changelog under share/. Two components, one Debian package each:
# "cli" (uprovia-cli and the simulator, what a station host without a screen needs) and
# "window" (the window and its desktop files).
include(GNUInstallDirs)

# Directories 0755 whatever the umask of the machine that installs or packages (files get
# 0644 and programs 0755 from install() itself).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(UPROVIA_HOMEPAGE "https://uprovia.example.org" CACHE STRING
    "The project's web address: the package's homepage; AppStream's screenshots live under it")
set(UPROVIA_MAINTAINER "Uprovia maintainers <maintainers@uprovia.example.org>" CACHE STRING
    "Who answers for the package: its maintainer, and the contact in its copyright file")

install(TARGETS uprovia-cli uprovia-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT cli)
install(TARGETS uprovia RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)

if(NOT UNIX OR APPLE)
    return()
endif()

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_made ${PROJECT_BINARY_DIR}/packaging)

# What the templates fill in besides the version and the release date.
set(UPROVIA_SCREENSHOT_URL "${UPROVIA_HOMEPAGE}/screenshots")
string(SUBSTRING "${UPROVIA_RELEASE_DATE}" 0 4 UPROVIA_COPYRIGHT_YEAR)
execute_process(COMMAND date -u -R -d "${UPROVIA_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE UPROVIA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)

# The line locks' folder, made at boot by systemd-tmpfiles for the group systemd-sysusers makes.
install(FILES ${packaging_source}/uprovia.tmpfiles DESTINATION lib/tmpfiles.d RENAME uprovia.conf
    COMPONENT cli)
install(FILES ${packaging_source}/uprovia.sysusers DESTINATION lib/sysusers.d RENAME uprovia.conf
    COMPONENT cli)

install(FILES ${packaging_source}/org.example.uprovia.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)

configure_file(${packaging_source}/org.example.uprovia.metainfo.xml.in
    ${packaging_made}/org.example.uprovia.metainfo.xml @ONLY)
install(FILES ${packaging_made}/org.example.uprovia.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)

# The PNGs are rendered from the SVG by scripts/render-icons and committed.
install(FILES ${packaging_source}/icons/uprovia.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
    install(FILES ${packaging_source}/icons/hicolor/${size}x${size}/apps/uprovia.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT window)
endforeach()

# Manual pages and the changelog go compressed, as Debian wants them; gzip -n leaves out the
# name and time stamp, so the same text always gives the same bytes.
set(compressed)
foreach(page IN ITEMS uprovia.1 uprovia-cli.1 uprovia-devsim.1 changelog)
    if(page STREQUAL "changelog")
        configure_file(${packaging_source}/changelog.in ${packaging_made}/changelog @ONLY)
    else()
        configure_file(${packaging_source}/man/${page}.in ${packaging_made}/${page} @ONLY)
    endif()
    add_custom_command(OUTPUT ${packaging_made}/${page}.gz
        COMMAND gzip -9 -n -k -f ${packaging_made}/${page}
        DEPENDS ${packaging_made}/${page}
        COMMENT "Compressing ${page}" VERBATIM)
    list(APPEND compressed ${packaging_made}/${page}.gz)
endforeach()
add_custom_target(uprovia_compressed_docs ALL DEPENDS ${compressed})

install(FILES ${packaging_made}/uprovia-cli.1.gz ${packaging_made}/uprovia-devsim.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${packaging_made}/uprovia.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT window)

# Each package carries its own copyright and changelog, as Debian wants.
configure_file(${packaging_source}/copyright.in ${packaging_made}/copyright @ONLY)
install(FILES ${packaging_made}/copyright ${packaging_made}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/uprovia-cli COMPONENT cli)
install(FILES ${packaging_made}/copyright ${packaging_made}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/uprovia COMPONENT window)
