# CPack: on Linux a Debian package `salvorin` (cpack -G DEB), on a Windows cross-build a ZIP of
# salvorin-cli.exe with the README, the program's licence and the licence texts of what the .exe
# links statically (cpack -G ZIP). Both carry SALVORIN_VERSION.
set(CPACK_PACKAGE_NAME salvorin)
set(CPACK_PACKAGE_VENDOR "The Salvorin developers")
set(CPACK_PACKAGE_VERSION ${SALVORIN_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rescue photos, clips and other files from flash cards and disks")
set(CPACK_PACKAGE_CONTACT ${SALVORIN_MAINTAINER})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(FILES README.md DESTINATION .)
  install(FILES COPYING DESTINATION . RENAME COPYING.txt)
  # The .exe holds the GCC runtime (libstdc++, libgcc), the mingw-w64 runtime with winpthreads,
  # and CLI11: their texts come from the build machine's Debian packages of them.
  set(statically_linked
      "gcc-mingw-w64-x86-64-posix-runtime GCC-runtime.txt"
      "mingw-w64-x86-64-dev mingw-w64-runtime.txt"
      "libcli11-dev CLI11.txt")
  foreach(entry IN LISTS statically_linked)
    separate_arguments(entry)
    list(GET entry 0 package)
    list(GET entry 1 text)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "${copyright} is missing: the Windows ZIP needs its licence text")
    endif()
    install(FILES ${copyright} DESTINATION licences RENAME ${text})
  endforeach()
  # The GCC runtime's exception is written against the GPL version 3: COPYING.txt holds it.
else()
  set(CPACK_GENERATOR DEB)
  # The launcher and the polkit action name the window by the path configured from the prefix.
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Without pkexec the menu entry still opens the window, only without the rights to read drives.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # CPack puts the summary first, as the synopsis line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Salvorin rescues photographs, video clips and other files from a flash card,
a disk or a raw image of one, without relying on any file system. It reads the
source in 512-byte sectors; every sector that begins a JPEG, an AVI clip or a
byte signature of your choice starts a new numbered file in the output folder.
It also copies a whole drive into an image file, past unreadable sectors and
with a map of what was read.
.
The package holds the window program, started from the menu, and the command
line salvorin-cli.")
endif()

include(CPack)
