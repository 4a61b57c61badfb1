# Release packages, written by `make dist`:
#   - the cross build makes nivalo-<version>-windows-x64.zip (target windows_zip);
#   - the native build installs `nivalo` under the usual prefixes and CPack makes the Debian
#     package nivalo_<version>_amd64.deb from that (`cpack -G DEB` in the build folder).
# The third-party notices are written at build time from the Debian packages' copyright files
# (packaging/notices.py), so they always match what is linked in.
find_package(Python3 COMPONENTS Interpreter)
set(nivalo_notices_script ${PROJECT_SOURCE_DIR}/packaging/notices.py)

if(WIN32 AND MINGW AND TARGET nivalo AND Python3_FOUND)
    # The link map tells the notices which runtime archives the linker took code from.
    set(link_map ${CMAKE_BINARY_DIR}/nivalo.map)
    target_link_options(nivalo PRIVATE -Wl,-Map,${link_map})

    set(stage ${CMAKE_BINARY_DIR}/dist-windows)
    set(zip ${CMAKE_BINARY_DIR}/nivalo-${PROJECT_VERSION}-windows-x64.zip)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${stage}/README.txt @ONLY)
    add_custom_command(
        OUTPUT ${stage}/THIRD-PARTY-NOTICES
        COMMAND ${Python3_EXECUTABLE} ${nivalo_notices_script} --binary windows --version ${PROJECT_VERSION}
                --link-map ${link_map} --out ${stage}/THIRD-PARTY-NOTICES
        DEPENDS nivalo ${nivalo_notices_script}
        COMMENT "Writing nivalo.exe's third-party notices"
        VERBATIM)
    # The symbols are of no use to a user and are half the file. Fixed times keep the zip the
    # same from one build to the next.
    add_custom_command(
        OUTPUT ${zip}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:nivalo> ${PROJECT_SOURCE_DIR}/LICENSE ${stage}
        COMMAND ${CMAKE_STRIP} ${stage}/nivalo.exe
        COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip "--mtime=2026-01-01 00:00:00Z"
                nivalo.exe LICENSE THIRD-PARTY-NOTICES README.txt
        WORKING_DIRECTORY ${stage}
        DEPENDS nivalo ${stage}/THIRD-PARTY-NOTICES ${stage}/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
        COMMENT "Packing ${zip}"
        VERBATIM)
    # Part of every cross build: it costs a second, and the tests look at the zip users get.
    add_custom_target(windows_zip ALL DEPENDS ${zip})
endif()

if(NOT WIN32 AND TARGET nivalo AND TARGET nivalo_icon AND Python3_FOUND)
    set(NIVALO_MAINTAINER "The Nivalo authors <nivalo@example.org>" CACHE STRING
        "Maintainer named in the Debian package and its changelog")
    include(GNUInstallDirs)
    set(doc ${CMAKE_BINARY_DIR}/package-doc)
    set(icons ${CMAKE_BINARY_DIR}/package-icons)

    install(TARGETS nivalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Relocations resolved at start and then made read-only, as Debian builds its programs.
    target_link_options(nivalo PRIVATE -Wl,-z,relro,-z,now)
    # The package target builds what the package holds; installing need not build everything.
    set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/nivalo.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

    # The icon, drawn by the rasteriser at each size the menus ask for.
    set(package_files)
    foreach(size 32 48 64 128 256)
        set(png ${icons}/${size}x${size}/nivalo.png)
        add_custom_command(
            OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${icons}/${size}x${size}
            COMMAND nivalo_icon --size ${size} --out ${png}
            DEPENDS nivalo_icon
            VERBATIM)
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        list(APPEND package_files ${png})
    endforeach()

    # The licence and notices (Debian's copyright file holds both), the changelog Debian asks
    # for, and the manual page.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${doc}/changelog @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/nivalo.1.in ${doc}/nivalo.1 @ONLY)
    add_custom_command(
        OUTPUT ${doc}/THIRD-PARTY-NOTICES ${doc}/copyright ${doc}/changelog.gz ${doc}/nivalo.1.gz
        COMMAND ${Python3_EXECUTABLE} ${nivalo_notices_script} --binary linux --version ${PROJECT_VERSION}
                --out ${doc}/THIRD-PARTY-NOTICES
        COMMAND ${Python3_EXECUTABLE} ${nivalo_notices_script} --binary linux --version ${PROJECT_VERSION}
                --licence ${PROJECT_SOURCE_DIR}/LICENSE --out ${doc}/copyright
        COMMAND gzip -9nkf ${doc}/changelog ${doc}/nivalo.1
        DEPENDS ${nivalo_notices_script} ${PROJECT_SOURCE_DIR}/LICENSE ${doc}/changelog ${doc}/nivalo.1
        COMMENT "Writing the Debian package's licence, notices and changelog"
        VERBATIM)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${doc}/THIRD-PARTY-NOTICES ${doc}/copyright ${doc}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${doc}/nivalo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND package_files ${doc}/copyright)
    add_custom_target(package_files DEPENDS ${package_files})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME nivalo)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT ${NIVALO_MAINTAINER})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weather toy for the desktop: snow that settles on your windows")
    set(CPACK_PACKAGE_DESCRIPTION
        "Nivalo lays a transparent, click-through overlay over the X11 or sway desktop and
lets it snow, rain, drop autumn leaves or sakura petals, rain falling stars,
or fill the screen with fireflies. Snow and leaves settle on the top edges
of the windows and pile up; moving a window throws its snow up, and holding
Alt while moving the cursor along a ledge rolls a snowball that becomes a
snowman. A small control window picks the weather.")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION x11)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    include(CPack)

    # `cmake --build <dir> --target deb` builds what the package holds and packs it.
    add_custom_target(deb
        COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DEPENDS nivalo package_files
        VERBATIM)
endif()
