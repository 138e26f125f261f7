# What `cmake --install` puts under the prefix, and the Debian package made
# from it (`cpack -G DEB`):
#   lib/       libzqread.so.1.0.0, libzqhost.so.1.0.0, libzqconvert.so.1.0.0 and their links
#   include/   zqread/zqread.h, zqread/version.h, zqread/host.h, zqread/convert.h
#   lib/cmake/zqread/, lib/pkgconfig/   the CMake package and the .pc files
#   bin/zqdump, share/man/man1/zqdump.1.gz
#   share/mime/packages/zqread.xml, share/zqread/zqread.magic   the type files
# Components: "module" is the module library alone (what the 32-bit build
# installs and packages, for 32-bit hosts); "development" the headers, links
# and package files; "host" libzqhost and libzqconvert; "tool" zqdump and its page;
# "types" the shared-mime-info package and the magic(5) file.
include(CMakePackageConfigHelpers)

set(ZQ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zqread)
set(ZQ_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The 32-bit build installs the module and what a host compiles against.
set(ZQ_INSTALL_ALL ON)
if(ZQ_M32)
  set(ZQ_INSTALL_ALL OFF)
endif()

install(TARGETS zqread EXPORT zqreadTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module
        NAMELINK_COMPONENT development)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/zqread/zqread.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/zqread/host.h
              ${ZQ_GENERATED_INCLUDE_DIR}/zqread/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zqread COMPONENT development)
if(TARGET zqconvert_shared)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/zqread/convert.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zqread COMPONENT development)
endif()

# The .pc files find the prefix from their own folder, so the tree may be
# installed under any prefix or moved.
file(RELATIVE_PATH ZQ_PC_PREFIX /${ZQ_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" ZQ_PC_PREFIX "${ZQ_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zqread.pc.in ${CMAKE_BINARY_DIR}/zqread.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zqread.pc DESTINATION ${ZQ_PKGCONFIG_DIR} COMPONENT development)

if(ZQ_INSTALL_ALL)
  install(TARGETS zqhost_shared EXPORT zqreadTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT host
          NAMELINK_COMPONENT development)
  if(TARGET zqconvert_shared)
    install(TARGETS zqconvert_shared EXPORT zqreadTargets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT host
            NAMELINK_COMPONENT development)
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zqread-host.pc.in
                 ${CMAKE_BINARY_DIR}/zqread-host.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/zqread-host.pc DESTINATION ${ZQ_PKGCONFIG_DIR}
          COMPONENT development)

  install(EXPORT zqreadTargets NAMESPACE zqread:: DESTINATION ${ZQ_CMAKE_PACKAGE_DIR}
          COMPONENT development)
  configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zqreadConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/zqreadConfig.cmake
                                INSTALL_DESTINATION ${ZQ_CMAKE_PACKAGE_DIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/zqreadConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/zqreadConfig.cmake ${CMAKE_BINARY_DIR}/zqreadConfigVersion.cmake
          DESTINATION ${ZQ_CMAKE_PACKAGE_DIR} COMPONENT development)
endif()

if(ZQ_INSTALL_ALL)
  # Debian's shared-mime-info updates its database when a package adds to
  # share/mime/packages; under another prefix, update-mime-database PREFIX/share/mime.
  install(FILES ${ZQ_MIME_PACKAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          COMPONENT types)
  # file(1) reads its compiled database only: file -m names this file.
  install(FILES ${ZQ_MAGIC_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/zqread COMPONENT types)
endif()

if(ZQ_INSTALL_ALL AND TARGET zqdump)
  install(TARGETS zqdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  # The manual page, made from --help and --version with docs/zqdump.h2m's
  # sections added.
  find_program(ZQ_HELP2MAN help2man)
  if(ZQ_HELP2MAN)
    set(ZQ_MAN_PAGE ${CMAKE_BINARY_DIR}/man/zqdump.1)
    add_custom_command(
      OUTPUT ${ZQ_MAN_PAGE}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${ZQ_HELP2MAN} --no-info --no-discard-stderr
              --name "print spreadsheet text documents as text, JSON lines, CSV, HTML or xlsx"
              --include ${CMAKE_CURRENT_SOURCE_DIR}/docs/zqdump.h2m
              --output ${ZQ_MAN_PAGE} $<TARGET_FILE:zqdump>
      COMMAND gzip -9nf ${ZQ_MAN_PAGE}
      DEPENDS zqdump ${CMAKE_CURRENT_SOURCE_DIR}/docs/zqdump.h2m
      COMMENT "Manual page zqdump.1 from zqdump --help")
    add_custom_target(zqdump_man ALL DEPENDS ${ZQ_MAN_PAGE}.gz)
    install(FILES ${ZQ_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  else()
    message(STATUS "help2man not found: zqdump's manual page is not made")
  endif()
endif()

# ---- Licence and Debian's package documents ---------------------------------
# /usr/share/doc/<package>/copyright (the licence in Debian's machine-readable
# form) and changelog.Debian.gz, as every Debian package carries them.
if(ZQ_M32)
  set(ZQ_DEB_PACKAGE libzqread1)
else()
  set(ZQ_DEB_PACKAGE zqread)
endif()
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ZQ_LICENSE_TEXT)
string(REGEX REPLACE "\n$" "" ZQ_LICENSE_TEXT "${ZQ_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" ZQ_LICENSE_TEXT "${ZQ_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " ZQ_LICENSE_TEXT "${ZQ_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zqread

Files: *
Copyright: 2027 The zqread developers
License: Expat
 ${ZQ_LICENSE_TEXT}
")
string(TIMESTAMP ZQ_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/debian/changelog.Debian
"${ZQ_DEB_PACKAGE} (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; see CHANGELOG.md of the sources.

 -- zqread developers <zqread@example.org>  ${ZQ_CHANGELOG_DATE}
")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
                   COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/debian/changelog.Debian
                   DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
add_custom_target(zq_debian_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
set(ZQ_DOC_COMPONENT tool)
if(ZQ_M32)
  set(ZQ_DOC_COMPONENT module)
endif()
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZQ_DEB_PACKAGE} COMPONENT ${ZQ_DOC_COMPONENT})

# ---- Debian package ---------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zqread)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zqread developers <zqread@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reader for the line-oriented spreadsheet text format, with headers and zqdump")
set(CPACK_PACKAGE_DESCRIPTION
    "zqread reads spreadsheet documents of the line-oriented text format\n\
(files beginning *BEGIN SPREADSHEETS) and hands a host their sheets as typed\n\
records. The package holds the reader module libzqread.so.1, the C++ host\n\
library libzqhost.so.1, their headers, CMake and pkg-config files, and the\n\
zqdump tool with its manual page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of each release (1.0.0-1), so the package is not a
# native one and its changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The dynamic linker's cache is refreshed by dpkg's trigger.
file(WRITE ${CMAKE_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
if(ZQ_M32)
  # The module alone, for 32-bit hosts; its files stand apart from the 64-bit
  # package's, so both install together.
  set(CPACK_PACKAGE_NAME libzqread1)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "reader module for the line-oriented spreadsheet text format (32-bit)")
  set(CPACK_PACKAGE_DESCRIPTION
      "libzqread.so.1, the reader module, built for 32-bit hosts: it reads spreadsheet\n\
documents of the line-oriented text format (files beginning *BEGIN\n\
SPREADSHEETS) for the host that loads it.")
  # Built against the 64-bit system's 32-bit C library (libc6-i386); the
  # package is for 32-bit systems, whose C library is libc6.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.1.3)")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL module)
  set(CPACK_DEBIAN_MODULE_PACKAGE_NAME libzqread1)
  set(CPACK_DEBIAN_MODULE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
endif()
include(CPack)
