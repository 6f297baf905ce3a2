# What `cmake --install` puts in place for the library: the shared library, the public header as
# <pcxfilter/pcxfilter.h>, a pkg-config file and a CMake package that gives the target
# pcxfilter::pcxfilter. (pcxconvert, its man page and its document writers' module are installed
# by host/.)
include(CMakePackageConfigHelpers)

set(PCXFILTER_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pcxfilter)

install(TARGETS pcxfilter EXPORT pcxfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pcxfilter)
install(EXPORT pcxfilterTargets NAMESPACE pcxfilter:: DESTINATION ${PCXFILTER_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pcxfilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/pcxfilterConfig.cmake INSTALL_DESTINATION ${PCXFILTER_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pcxfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pcxfilterConfig.cmake ${CMAKE_BINARY_DIR}/pcxfilterConfigVersion.cmake
  DESTINATION ${PCXFILTER_PACKAGE_DIR})

# The prefix is found from the .pc file's own folder, so an install tree can be moved, and
# `cmake --install --prefix` need not match the prefix the build was configured with.
file(RELATIVE_PATH PCXFILTER_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PCXFILTER_PC_TO_PREFIX "${PCXFILTER_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pcxfilter.pc.in ${CMAKE_BINARY_DIR}/pcxfilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pcxfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What the install scripts below need to know of this build: the folders the install puts files
# in (relative to the prefix or absolute), and GdkPixbuf's own loaders folder and tool.
set(PCXFILTER_INSTALL_FOLDERS ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    ${PCXFILTER_PACKAGE_DIR} ${CMAKE_INSTALL_INCLUDEDIR}/pcxfilter)
if(TARGET pcxconvert)
  list(APPEND PCXFILTER_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
       ${PCXFILTER_PRIVATE_LIBDIR})
endif()
set(PCXFILTER_INSTALLED_MODULEDIR "")
if(TARGET pixbufloader-pcxfilter)
  set(PCXFILTER_INSTALLED_MODULEDIR ${PCXFILTER_PIXBUF_MODULEDIR})
  list(APPEND PCXFILTER_INSTALL_FOLDERS ${PCXFILTER_PIXBUF_MODULEDIR}
       ${CMAKE_INSTALL_DATADIR}/mime/packages ${CMAKE_INSTALL_DATADIR}/thumbnailers
       ${CMAKE_INSTALL_DATADIR}/pcxfilter)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_settings.cmake.in
               ${CMAKE_BINARY_DIR}/install_settings.cmake @ONLY)

# The install's last step: an install to the system (/usr or /usr/local, no DESTDIR) brings the
# linker's cache, GdkPixbuf's loaders cache, the MIME database and /etc/magic up to date.
install(CODE "include(\"${CMAKE_BINARY_DIR}/install_settings.cmake\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/system_integration.cmake\")
  pcxfilter_integrate(\"\${CMAKE_INSTALL_PREFIX}\" \"\$ENV{DESTDIR}\" ADD)")

# `cmake --build build --target uninstall` removes every file the last install put in place
# (install_manifest.txt), the folders it made, and brings the system's caches back.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${CMAKE_BINARY_DIR}/install_settings.cmake
          -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what the install put in place"
  VERBATIM)
