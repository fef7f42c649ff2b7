# Run by `cmake --install` and cpack (install(SCRIPT)): writes the package's
# copyright file, <prefix>/share/doc/quillbox/copyright (DESTDIR honoured):
# Quillbox's own statement (app/copyright.in), then each font licence file of
# resources/Fonts as it stands, which scripts/install-fonts put there beside
# the fonts. A font without its licence file stops the install.
#
# Given: QB_COPYRIGHT_HEAD (app/copyright.in), QB_FONTS (resources/Fonts),
# QB_COPYRIGHT_OUTPUT (a file in the build tree) and QB_DATADIR (relative to
# the prefix).
file(READ "${QB_COPYRIGHT_HEAD}" text)
file(GLOB fonts "${QB_FONTS}/*.ttf")
if(fonts)
  foreach(licence LICENSE-instrument-sans LICENSE-instrument-serif COPYRIGHT-fonts-jetbrains-mono)
    if(NOT EXISTS "${QB_FONTS}/${licence}")
      message(FATAL_ERROR "${QB_FONTS}/${licence} is missing: run scripts/install-fonts")
    endif()
    file(READ "${QB_FONTS}/${licence}" licence_text)
    string(APPEND text "\n---------------------------------------------------------------------------\n"
                       "${licence}\n\n${licence_text}")
  endforeach()
endif()
file(WRITE "${QB_COPYRIGHT_OUTPUT}" "${text}")
file(INSTALL "${QB_COPYRIGHT_OUTPUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QB_DATADIR}/doc/quillbox"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
