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
