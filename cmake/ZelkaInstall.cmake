# Install rules: the shared object with its public headers, an exported CMake
# package (find_package(zelka_vistrel CONFIG) -> zelka_vistrel::extension), a
# pkg-config file, and the command-line host when it is built. Every file is
# placed relative to the prefix, so `cmake --install --prefix <dir>` relocates it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Before 1.0 a minor release may change the interface, so it changes the soname too.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ZELKA_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(ZELKA_VERSION_COMPATIBILITY SameMinorVersion)
else()
  set(ZELKA_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(ZELKA_VERSION_COMPATIBILITY SameMajorVersion)
endif()
# The host stand-ins the extension links are installed beside it.
set_target_properties(zelka_vistrel_extension PROPERTIES
  INSTALL_RPATH "$ORIGIN"
  VERSION ${PROJECT_VERSION}
  SOVERSION ${ZELKA_SOVERSION}
  EXPORT_NAME extension)
target_include_directories(zelka_vistrel_extension INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/libVideoProcess/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(zelka_vistrel_extension INTERFACE cxx_std_17)
add_library(zelka_vistrel::extension ALIAS zelka_vistrel_extension)

set(ZELKA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelka_vistrel)
install(TARGETS zelka_vistrel_extension EXPORT zelka_vistrel_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# vistrel/internal/ is shared by the engine and the extension inside this
# build only: its functions are not exported, so it is not installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/libVideoProcess/include/vistrel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" PATTERN internal EXCLUDE)
install(EXPORT zelka_vistrel_targets NAMESPACE zelka_vistrel::
  FILE zelka_vistrelTargets.cmake DESTINATION ${ZELKA_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zelka_vistrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/zelka_vistrelConfig.cmake
  INSTALL_DESTINATION ${ZELKA_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/zelka_vistrelConfigVersion.cmake
  COMPATIBILITY ${ZELKA_VERSION_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/package/zelka_vistrelConfig.cmake
  ${PROJECT_BINARY_DIR}/package/zelka_vistrelConfigVersion.cmake
  DESTINATION ${ZELKA_PACKAGE_DIR})

# The .pc file finds the prefix from its own place, as the CMake package does.
set(ZELKA_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZELKA_PC_PREFIX_FROM_PCFILEDIR /${ZELKA_PC_DIR} /)
string(REGEX REPLACE "/$" "" ZELKA_PC_PREFIX_FROM_PCFILEDIR ${ZELKA_PC_PREFIX_FROM_PCFILEDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelka_vistrel.pc.in
  ${PROJECT_BINARY_DIR}/package/zelka_vistrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/zelka_vistrel.pc DESTINATION ${ZELKA_PC_DIR})

# The HDR/SDR tables, the "sdr_hdr_option" "resPath" of an installed library:
# <prefix>/share/zelka_vistrel/hdr_sdr.
set(ZELKA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/zelka_vistrel)
install(DIRECTORY ${VP_HDR_SDR_RES_DIR}/ DESTINATION ${ZELKA_DATA_DIR}/hdr_sdr FILES_MATCHING PATTERN "*.png")

# The command-line host and what its sample run reads: the photo, the sample
# properties, the makeup set and the sample materials.
if(TARGET zelka_host)
  install(TARGETS zelka_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tests/data/astronaut.png ${PROJECT_SOURCE_DIR}/host/cli/sample_properties.json
    DESTINATION ${ZELKA_DATA_DIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/makeup ${PROJECT_SOURCE_DIR}/samples/materials
    DESTINATION ${ZELKA_DATA_DIR}/samples PATTERN "*.cpp" EXCLUDE)
endif()
