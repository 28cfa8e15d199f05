include(CMakePackageConfigHelpers)

install(DIRECTORY include/moxparser DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS moxparser moxcheck moxlog moxprop
  EXPORT moxparserTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(MOX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/moxparser)
install(EXPORT moxparserTargets NAMESPACE moxparser:: DESTINATION ${MOX_CMAKE_DIR})

configure_package_config_file(cmake/moxparserConfig.cmake.in
  ${PROJECT_BINARY_DIR}/moxparserConfig.cmake
  INSTALL_DESTINATION ${MOX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/moxparserConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/moxparserConfig.cmake
  ${PROJECT_BINARY_DIR}/moxparserConfigVersion.cmake
  DESTINATION ${MOX_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so that an install with
# --prefix (or a copied tree) still points at itself.
file(RELATIVE_PATH MOX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/moxparser.pc.in ${PROJECT_BINARY_DIR}/moxparser.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/moxparser.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
