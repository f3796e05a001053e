# Installation.
#
#   cmake --install build --prefix PREFIX   installs PREFIX/bin/qv27, the manual page
#       PREFIX/share/man/man1/qv27.1, the bash completion
#       PREFIX/share/bash-completion/completions/qv27 and PREFIX/share/doc/qv27/ with
#       the users' part of the README and the LICENSE
#   cd build-win && cpack -G ZIP             (Windows build) builds
#       qv27-VERSION-win64.zip with qv27.exe, README.md, LICENSE and the manual as
#       text, qv27.txt
#
# The Debian package (debian/, built with dpkg-buildpackage) installs the same files
# as cmake --install under /usr, its copyright file standing in for the LICENSE.

if(WIN32)
  find_program(QV27_GROFF groff REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/qv27.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${QV27_GROFF} -DPAGE=${CMAKE_SOURCE_DIR}/doc/qv27.1
            -DOUT=${CMAKE_BINARY_DIR}/qv27.txt -P ${CMAKE_SOURCE_DIR}/cmake/manual_text.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/qv27.1 ${CMAKE_SOURCE_DIR}/cmake/manual_text.cmake)
  add_custom_target(qv27_manual_text ALL DEPENDS ${CMAKE_BINARY_DIR}/qv27.txt)
  # Everything at the top of the archive's one directory: unpack and run.
  install(TARGETS qv27 RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
                ${CMAKE_BINARY_DIR}/qv27.txt DESTINATION .)
  set(CPACK_PACKAGE_NAME qv27)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS qv27 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/qv27.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads completions/<command> on first use, also under ~/.local/share.
install(FILES ${CMAKE_SOURCE_DIR}/completion/qv27.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME qv27)

# The README up to its developers' part: what a user of the installed program reads.
file(READ ${CMAKE_SOURCE_DIR}/README.md QV27_README)
string(FIND "${QV27_README}" "\n# For developers" QV27_DEVELOPERS_PART)
string(SUBSTRING "${QV27_README}" 0 ${QV27_DEVELOPERS_PART} QV27_README)
file(WRITE ${CMAKE_BINARY_DIR}/doc/README.md "${QV27_README}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
# GNUInstallDirs' DOCDIR is share/doc/<project name>, that is share/doc/qv27.
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
