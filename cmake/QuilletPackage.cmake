# The CMake package files: QuilletConfig.cmake, which finds Boost.Filesystem
# and takes in the targets file beside it, and its version file. They serve
# an install (QuilletInstall.cmake) and this build tree alike, for which the
# targets file is written here.
include(CMakePackageConfigHelpers)

set(QUILLET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillet)
configure_package_config_file(cmake/QuilletConfig.cmake.in QuilletConfig.cmake
  INSTALL_DESTINATION ${QUILLET_CMAKE_DIR})
write_basic_package_version_file(QuilletConfigVersion.cmake COMPATIBILITY SameMajorVersion)
export(TARGETS quillet NAMESPACE Quillet:: FILE QuilletTargets.cmake)
