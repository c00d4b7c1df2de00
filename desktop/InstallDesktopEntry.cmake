# Installs the launcher entry for the prefix being installed to (run by `cmake --install` and by
# CPack). Under /usr the program is found on PATH, as every packaged program is; anywhere else
# the entry names it by its absolute path, quoted where the desktop entry rules ask.
set(program "${CMAKE_INSTALL_PREFIX}/${VITREL_INSTALL_BINDIR}/vitrel")
file(READ "${VITREL_DESKTOP_ENTRY_IN}" entry)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # A path with any of the characters the desktop entry rules reserve goes in double quotes,
  # with ", `, $ and \ escaped there and % doubled, then its backslashes once more for the file's
  # own string escapes. Only then: xdg-open, without a desktop of its own, takes Exec's first
  # word as it stands. TryExec is a plain string.
  set(quoted "${program}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  if(program MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(quoted "\"${quoted}\"")
  endif()
  string(REPLACE "\\" "\\\\" tryExec "${program}")
  string(REPLACE "\nExec=vitrel %u\n" "\nExec=${quoted} %u\n" entry "${entry}")
  string(REPLACE "\nTryExec=vitrel\n" "\nTryExec=${tryExec}\n" entry "${entry}")
endif()
file(WRITE "${VITREL_DESKTOP_ENTRY_STAGE}/${VITREL_DESKTOP_ENTRY}" "${entry}")
file(INSTALL "${VITREL_DESKTOP_ENTRY_STAGE}/${VITREL_DESKTOP_ENTRY}"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/${VITREL_INSTALL_DATADIR}/applications")
