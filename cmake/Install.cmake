# What `cmake --install` puts under the prefix (/usr/local by default; DESTDIR
# honoured), and the Debian package made of the same (cpack -G DEB):
#   bin/quillbox, bin/quillbox-fn-guard     the programs
#   share/quillbox/resources/               fonts, pill and card art, glyphs, sounds
#                                           (found from bin/ as ../share/quillbox/resources)
#   share/applications/quillbox.desktop     the menu entry and the quillbox: URL handler
#   share/icons/hicolor/                    the application icon and the tray's symbolic icons
#   share/man/man1/quillbox.1.gz            the manual page, made from `quillbox --help`
#   share/doc/quillbox/copyright            Quillbox's copyright and the fonts' licences
include(GNUInstallDirs)

install(TARGETS Quillbox quillbox-fn-guard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The fonts (resources/Fonts) are there once scripts/install-fonts has run.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/" DESTINATION ${CMAKE_INSTALL_DATADIR}/quillbox/resources
        PATTERN icons EXCLUDE)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/icons/hicolor" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(CODE "
  set(QB_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/app/quillbox.desktop.in\")
  set(QB_DESKTOP_OUTPUT \"${PROJECT_BINARY_DIR}/quillbox.desktop\")
  set(QB_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QB_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake")
install(CODE "
  set(QB_COPYRIGHT_HEAD \"${PROJECT_SOURCE_DIR}/app/copyright.in\")
  set(QB_FONTS \"${PROJECT_SOURCE_DIR}/resources/Fonts\")
  set(QB_COPYRIGHT_OUTPUT \"${PROJECT_BINARY_DIR}/copyright\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallCopyright.cmake")

# The manual page: help2man over the program's --help, which answers before
# anything opens (no display, no sound server); the version is this project's.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/quillbox.1.gz"
    COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
            "${HELP2MAN}" --no-info --name "push-to-talk dictation for the X11 desktop" --version-string ${PROJECT_VERSION}
            --output "${PROJECT_BINARY_DIR}/quillbox.1" "$<TARGET_FILE:Quillbox>"
    COMMAND gzip -9nf "${PROJECT_BINARY_DIR}/quillbox.1"
    DEPENDS Quillbox
    COMMENT "Writing the manual page from quillbox --help")
  # A stage of one label's tests builds the program only when its tests need it.
  set(manual_in_all ALL)
  if(QB_TEST_LABEL)
    set(manual_in_all "")
  endif()
  add_custom_target(quillbox_manual ${manual_in_all} DEPENDS "${PROJECT_BINARY_DIR}/quillbox.1.gz")
  install(FILES "${PROJECT_BINARY_DIR}/quillbox.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man is missing (apt-get install help2man): no manual page is installed")
endif()

# The Debian package: quillbox_<version>_amd64.deb, installed under /usr. Its
# dependencies on libraries come from dpkg-shlibdeps over the programs (the
# package names Debian gives the libraries they link); the data and plugins
# the programs open by name at run time are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbox)
set(CPACK_PACKAGE_VENDOR Quillbox)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation for the X11 desktop")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "push-to-talk dictation for the X11 desktop
 Hold a key, talk, let go: the words, cleaned up, appear in the focused
 application. Speech is recognised on the computer (pocketsphinx), and every
 take is kept in a local history with its audio.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillbox developers <quillbox@invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The speech model, the dictionary, the word classes and Qt's X11 plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us, hunspell-en-us, wordnet-base, qt6-qpa-plugins")
# xdg-open for links and quillbox: URLs, the accessibility bus, a sound server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, at-spi2-core, pulseaudio | pipewire-pulse")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
