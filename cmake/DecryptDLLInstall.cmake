# Versioning, the optional static library and the installed package of
# DecryptDLL: the shared library with its SONAME, the public header, a CMake
# package (find_package(DecryptDLL 1.0 CONFIG) -> DecryptDLL::DecryptDLL) and a
# pkg-config file, all in GNUInstallDirs locations.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DECRYPTDLL_HEADER ${PROJECT_SOURCE_DIR}/include/DecryptDLL.h)

# libDecryptDLL.so.1.0.0, SONAME libDecryptDLL.so.1, link libDecryptDLL.so.
set_target_properties(DecryptDLL PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    PUBLIC_HEADER ${DECRYPTDLL_HEADER})
target_include_directories(DecryptDLL INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(DECRYPTDLL_INSTALL_TARGETS DecryptDLL)

# The static library holds the same objects as the shared one; a host that
# links it also links OpenSSL's libcrypto and the C++ runtime.
if(DECRYPTDLL_BUILD_STATIC)
  set(static_objects)
  foreach(area IN LISTS DECRYPTDLL_AREAS)
    list(APPEND static_objects $<TARGET_OBJECTS:${area}>)
  endforeach()
  add_library(DecryptDLLStatic STATIC ${static_objects})
  set_target_properties(DecryptDLLStatic PROPERTIES
      OUTPUT_NAME DecryptDLL
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      LINKER_LANGUAGE CXX
      EXPORT_NAME DecryptDLLStatic)
  target_include_directories(DecryptDLLStatic INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(DecryptDLLStatic INTERFACE OpenSSL::Crypto Threads::Threads)
  if(NOT MSVC)
    # A C host links with the C driver, which does not add the C++ runtime.
    target_link_libraries(DecryptDLLStatic INTERFACE stdc++)
  endif()
  if(WIN32)
    target_compile_definitions(DecryptDLLStatic INTERFACE DECRYPTDLL_STATIC)
  endif()
  list(APPEND DECRYPTDLL_INSTALL_TARGETS DecryptDLLStatic)
endif()

install(TARGETS ${DECRYPTDLL_INSTALL_TARGETS} EXPORT DecryptDLLTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The headers of the decryptdll_ interface and the macros both share.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/decryptdll
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")

set(DECRYPTDLL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DecryptDLL)
install(EXPORT DecryptDLLTargets
    NAMESPACE DecryptDLL::
    DESTINATION ${DECRYPTDLL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DecryptDLLConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/DecryptDLLConfig.cmake
    INSTALL_DESTINATION ${DECRYPTDLL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/DecryptDLLConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/package/DecryptDLLConfig.cmake
    ${CMAKE_BINARY_DIR}/package/DecryptDLLConfigVersion.cmake
    DESTINATION ${DECRYPTDLL_CMAKE_DIR})

# pkg-config: `pkg-config --cflags --libs decryptdll` for the shared library,
# `--static` adds what the static library needs.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DECRYPTDLL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(DECRYPTDLL_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DECRYPTDLL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(DECRYPTDLL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/decryptdll.pc.in
    ${CMAKE_BINARY_DIR}/package/decryptdll.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/decryptdll.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
