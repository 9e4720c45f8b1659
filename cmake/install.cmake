# What `cmake --install` puts under the prefix for hosts: the shared
# library (versioned, with its SONAME), the public headers under
# <includedir>/konfa_assetra (their paths as in the source tree), the CMake
# package KonfaAssetra (target KonfaAssetra::konfa_assetra) and
# konfa_assetra.pc. The public headers need only JsonCpp of the libraries
# we use, so that is the package's one public dependency.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KA_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/konfa_assetra")
set(KA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/KonfaAssetra")

install(TARGETS konfa_assetra EXPORT KonfaAssetraTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${KA_INSTALL_INCLUDEDIR}")
install(EXPORT KonfaAssetraTargets NAMESPACE KonfaAssetra::
  DESTINATION "${KA_INSTALL_CMAKEDIR}")
configure_package_config_file(cmake/KonfaAssetraConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/install/KonfaAssetraConfig.cmake"
  INSTALL_DESTINATION "${KA_INSTALL_CMAKEDIR}")
# The SONAME carries the major version: within one, hosts need no rebuild.
write_basic_package_version_file(
  "${CMAKE_CURRENT_BINARY_DIR}/install/KonfaAssetraConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/install/KonfaAssetraConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/install/KonfaAssetraConfigVersion.cmake"
  DESTINATION "${KA_INSTALL_CMAKEDIR}")

# Headers and the pkg-config file are made when installing: the header set
# follows the sources' export macros, and the .pc file names the prefix
# given to `cmake --install`.
install(CODE "
  set(KA_SOURCE_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\")
  set(KA_STAGE_DIR \"${CMAKE_CURRENT_BINARY_DIR}/install\")
  set(KA_INSTALL_INCLUDEDIR \"${KA_INSTALL_INCLUDEDIR}\")
  set(KA_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KA_VERSION \"${PROJECT_VERSION}\")")
install(SCRIPT cmake/install_host_files.cmake)
