include(CMakePackageConfigHelpers)

# The installed headers need C++17; clients get at least that standard.
target_compile_features(OstrelCpp INTERFACE cxx_std_17)

install(TARGETS OstrelCpp EXPORT OstrelCppTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT OstrelCppTargets NAMESPACE OstrelCpp::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OstrelCpp)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OstrelCppConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OstrelCppConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OstrelCpp)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OstrelCppConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OstrelCppConfig.cmake
              ${PROJECT_BINARY_DIR}/OstrelCppConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OstrelCpp)

configure_file(${PROJECT_SOURCE_DIR}/cmake/ostrelcpp.pc.in
  ${PROJECT_BINARY_DIR}/ostrelcpp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrelcpp.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
