# What `cmake --install` puts in place for the library: the shared library, the public header as
# <pcxfilter/pcxfilter.h>, a pkg-config file and a CMake package that gives the target
# pcxfilter::pcxfilter. (pcxconvert and its man page are installed by host/CMakeLists.txt.)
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
