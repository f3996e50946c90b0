# Installs the programs the way Linux expects and packs them as a .deb (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS addrovex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET addrovex-cli)
    install(TARGETS addrovex-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Where Debian's bash-completion loads a command's completion from on first use.
    install(FILES ${CMAKE_SOURCE_DIR}/cli/addrovex-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME addrovex-cli)
endif()

# The files the window looks for "beside the executable" live in the data folder (app/ProgramFolder.cpp).
set(ADDROVEX_DATADIR ${CMAKE_INSTALL_DATADIR}/addrovex)
install(FILES ${CMAKE_BINARY_DIR}/app/HAND-M.CUR DESTINATION ${ADDROVEX_DATADIR})
# The names of robots and shared mailboxes (extract/AddressKinds.cpp finds them there).
install(FILES ${CMAKE_SOURCE_DIR}/extract/roles.txt DESTINATION ${ADDROVEX_DATADIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/app/Samples DESTINATION ${ADDROVEX_DATADIR} OPTIONAL)

foreach(size 32 48 128 256)
    install(FILES ${CMAKE_BINARY_DIR}/app/icons/addrovex-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME addrovex.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/dist/addrovex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/dist/com.example.Addrovex.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/dist/com.example.Addrovex.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/com.example.Addrovex.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants its documentation files compressed, without timestamps.
set(ADDROVEX_DOC ${CMAKE_BINARY_DIR}/dist/doc)
file(MAKE_DIRECTORY ${ADDROVEX_DOC})
add_custom_command(OUTPUT ${ADDROVEX_DOC}/changelog.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/dist/changelog > ${ADDROVEX_DOC}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/changelog)
add_custom_command(OUTPUT ${ADDROVEX_DOC}/addrovex.1.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/dist/addrovex.1 > ${ADDROVEX_DOC}/addrovex.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/addrovex.1)
install(FILES ${ADDROVEX_DOC}/addrovex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(ADDROVEX_DOC_FILES ${ADDROVEX_DOC}/changelog.gz ${ADDROVEX_DOC}/addrovex.1.gz)
if(EXISTS ${CMAKE_SOURCE_DIR}/cli/addrovex-cli.1)
    add_custom_command(OUTPUT ${ADDROVEX_DOC}/addrovex-cli.1.gz
        COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/cli/addrovex-cli.1 > ${ADDROVEX_DOC}/addrovex-cli.1.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/cli/addrovex-cli.1)
    list(APPEND ADDROVEX_DOC_FILES ${ADDROVEX_DOC}/addrovex-cli.1.gz)
    install(FILES ${ADDROVEX_DOC}/addrovex-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_target(addrovex-doc-files ALL DEPENDS ${ADDROVEX_DOC_FILES})
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${ADDROVEX_DOC}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/addrovex)

set(CPACK_PACKAGE_NAME addrovex)
set(CPACK_PACKAGE_VENDOR Tarnwell)
set(CPACK_PACKAGE_CONTACT "Tarnwell <${ADDROVEX_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract e-mail addresses from Outlook message files")
set(CPACK_PACKAGE_DESCRIPTION "Addrovex reads Outlook message files (.msg) and lists the valid e-mail
addresses they hold, each once. A window to collect files, filter, copy,
save and export the results, and addrovex-cli for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ADDROVEX_HOME_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin is loaded at run time, so no library dependency names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-calc")
set(CPACK_GENERATOR DEB)
include(CPack)
