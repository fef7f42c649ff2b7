# Run by `cmake --install` and cpack (install(SCRIPT)), when the prefix is
# known: writes the desktop entry "quillbox.desktop" into
# <prefix>/share/applications (DESTDIR honoured). Its Exec names the program
# by its name where the prefix's bin folder is on every PATH (/usr/bin,
# /usr/local/bin), and by its full path elsewhere (a prefix of ~/.local, whose
# bin folder a desktop session may not have on its PATH): as it is when it
# holds only plain characters, else quoted by the Exec rules of the Desktop
# Entry specification.
#
# Given: QB_DESKTOP_TEMPLATE (the .in file), QB_DESKTOP_OUTPUT (a file in the
# build tree), QB_BINDIR and QB_DATADIR (relative to the prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${QB_BINDIR}/quillbox")
cmake_path(NORMAL_PATH program)
if(program STREQUAL "/usr/bin/quillbox" OR program STREQUAL "/usr/local/bin/quillbox")
  set(QB_DESKTOP_EXEC "quillbox")
elseif(program MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
  # Plain: xdg-open of xdg-utils (the fallback of desktops without their
  # own opener) reads the program as the first word, quotes and all.
  set(QB_DESKTOP_EXEC "${program}")
else()
  # A line break or another control character would end the Exec line.
  foreach(code RANGE 1 31)
    string(ASCII ${code} control)
    string(FIND "${program}" "${control}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the install prefix holds a control character, which a desktop entry cannot hold")
    endif()
  endforeach()
  # Inside double quotes `"`, `` ` ``, `$` and `\` take a backslash and `%`
  # is written `%%`; then the whole value, a string, doubles each backslash.
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" QB_DESKTOP_EXEC "\"${quoted}\"")
endif()
configure_file("${QB_DESKTOP_TEMPLATE}" "${QB_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL "${QB_DESKTOP_OUTPUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QB_DATADIR}/applications")
