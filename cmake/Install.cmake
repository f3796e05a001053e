# Installation and the Debian package.
#
#   cmake --install build --prefix PREFIX   installs PREFIX/bin/qv27,
#       PREFIX/share/man/man1/qv27.1 and PREFIX/share/doc/qv27/{README.md,LICENSE}
#   cd build && cpack -G DEB                 builds qv27_VERSION_ARCH.deb with the
#       same files under /usr
#   cd build-win && cpack -G ZIP             (Windows build) builds
#       qv27-VERSION-win64.zip with qv27.exe, README.md, LICENSE and the manual as
#       text, qv27.txt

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
# GNUInstallDirs' DOCDIR is share/doc/<project name>, that is share/doc/qv27.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME qv27)
set(CPACK_PACKAGE_VENDOR "QV27 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "carry binary files through text-only channels in checksummed XX blocks")
# The long description, one paragraph; CPack puts the summary line before it.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "QV27 turns any file of up to 999,999 bytes into an XX block file:\n"
       "numbered, checksummed blocks of printable text that survive mail, news,\n"
       "chat and paste services. It finds the blocks again in a larger text\n"
       "(saved messages, a mailbox, quoted replies), in any order, checks that\n"
       "the set is complete and that every block's checksum holds, and rebuilds\n"
       "the file with its name and date.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME qv27)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QV27 developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(QV27_DPKG_SHLIBDEPS dpkg-shlibdeps)
# The dependencies come from the binary itself (none when it is linked statically).
if(QV27_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

find_program(QV27_DPKG_DEB dpkg-deb)
if(QV27_DPKG_DEB)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
