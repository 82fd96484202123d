# Versioning, the optional static library and the installed package of
# DecryptDLL: the shared library with its SONAME, the public headers, a CMake
# package (find_package(DecryptDLL 1.1 CONFIG) -> DecryptDLL::DecryptDLL), a
# pkg-config file and the Python package, all in GNUInstallDirs locations.
# Every rule belongs to one component, and each component is one Debian
# package (cmake/DecryptDLLPackaging.cmake):
#   runtime      the shared library                      libdecryptdll1
#   development  headers, CMake package, pkg-config,     libdecryptdll-dev
#                the static library
#   tools        the decryptdll tool (tools/)            decryptdll-tools
#   python       the Python package                      python3-decryptdll
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DECRYPTDLL_HEADER ${PROJECT_SOURCE_DIR}/include/DecryptDLL.h)

# libDecryptDLL.so.1.1.0, SONAME libDecryptDLL.so.1, link libDecryptDLL.so.
set_target_properties(DecryptDLL PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    PUBLIC_HEADER ${DECRYPTDLL_HEADER})
target_include_directories(DecryptDLL INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${DECRYPTDLL_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(DECRYPTDLL_INSTALL_TARGETS DecryptDLL)
if(WIN32)
  # The DLL's version resource (cmake/DecryptDLLWindows.cmake).
  decryptdll_windows_version_resource(DecryptDLL)
endif()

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
      $<BUILD_INTERFACE:${DECRYPTDLL_GENERATED_INCLUDE_DIR}>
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
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The headers of the decryptdll_ interface and the macros both share, and the
# version header the build wrote.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/decryptdll
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development
    FILES_MATCHING PATTERN "*.h")
install(FILES ${DECRYPTDLL_GENERATED_INCLUDE_DIR}/decryptdll/version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/decryptdll
    COMPONENT development)

set(DECRYPTDLL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DecryptDLL)
install(EXPORT DecryptDLLTargets
    NAMESPACE DecryptDLL::
    DESTINATION ${DECRYPTDLL_CMAKE_DIR}
    COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DecryptDLLConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/DecryptDLLConfig.cmake
    INSTALL_DESTINATION ${DECRYPTDLL_CMAKE_DIR})
# find_package(DecryptDLL 1.1) takes any 1.x from 1.1 on, refuses 2.0.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/DecryptDLLConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/package/DecryptDLLConfig.cmake
    ${CMAKE_BINARY_DIR}/package/DecryptDLLConfigVersion.cmake
    DESTINATION ${DECRYPTDLL_CMAKE_DIR}
    COMPONENT development)

# pkg-config: `pkg-config --cflags --libs decryptdll` for the shared library,
# `--static` adds what the static library needs. The file finds the prefix
# from its own place (${pcfiledir}, up from lib/pkgconfig or, under /usr, the
# multiarch lib/x86_64-linux-gnu/pkgconfig), so a copy installed with
# `cmake --install --prefix P` names P, not the prefix of the configure step.
# Only an absolute libdir or includedir is written as it is.
cmake_path(SET pc_libdir NORMALIZE "${CMAKE_INSTALL_LIBDIR}")
if(IS_ABSOLUTE "${pc_libdir}" OR pc_libdir MATCHES "^\\.\\.(/|$)")
  set(DECRYPTDLL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  cmake_path(ABSOLUTE_PATH pc_libdir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
      OUTPUT_VARIABLE DECRYPTDLL_PC_LIBDIR)
else()
  string(REGEX REPLACE "/$" "" pc_libdir "${pc_libdir}")
  # One ".." for each folder of <libdir>/pkgconfig.
  string(REGEX REPLACE "[^/]+" ".." pc_up "${pc_libdir}/pkgconfig")
  set(DECRYPTDLL_PC_PREFIX "\${pcfiledir}/${pc_up}")
  set(DECRYPTDLL_PC_LIBDIR "\${exec_prefix}/${pc_libdir}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DECRYPTDLL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(DECRYPTDLL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/decryptdll.pc.in
    ${CMAKE_BINARY_DIR}/package/decryptdll.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/decryptdll.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)

# The Python package (bindings/python/decryptdll), where Debian keeps the
# packages of every Python 3 version, with the metadata pip and
# importlib.metadata read. It finds the library through the system's library
# path or DECRYPTDLL_LIBRARY.
set(DECRYPTDLL_PYTHON_INSTALL_DIR "lib/python3/dist-packages" CACHE STRING
    "Where the Python package is installed, relative to the prefix")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/decryptdll
    DESTINATION ${DECRYPTDLL_PYTHON_INSTALL_DIR}
    COMPONENT python
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed"
    PATTERN "__pycache__" EXCLUDE)
set(python_dist_info ${CMAKE_BINARY_DIR}/package/python/decryptdll-${PROJECT_VERSION}.dist-info)
configure_file(${PROJECT_SOURCE_DIR}/cmake/python-METADATA.in ${python_dist_info}/METADATA @ONLY)
file(WRITE ${python_dist_info}/top_level.txt "decryptdll\n")
install(DIRECTORY ${python_dist_info}
    DESTINATION ${DECRYPTDLL_PYTHON_INSTALL_DIR}
    COMPONENT python)

# decryptdll_install_gzipped(<file> <destination> <component>
#                            [RENAME <name>] [EXCLUDE_FROM_ALL])
#   installs <file> compressed as <name or file name>.gz (a man page, a
#   changelog), the copy made at configure time and made again when <file>
#   changes.
function(decryptdll_install_gzipped file destination component)
  cmake_parse_arguments(GZ "EXCLUDE_FROM_ALL" "RENAME" "" ${ARGN})
  get_filename_component(name "${file}" NAME)
  if(GZ_RENAME)
    set(name ${GZ_RENAME})
  endif()
  set(folder ${CMAKE_BINARY_DIR}/package/gzip/${component})
  file(MAKE_DIRECTORY ${folder})
  # The raw gzip stream of one file, without a time stamp.
  configure_file(${file} ${folder}/${name} COPYONLY)
  file(ARCHIVE_CREATE OUTPUT ${folder}/${name}.gz PATHS ${folder}/${name}
      FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9 MTIME 0)
  set(exclude)
  if(GZ_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${folder}/${name}.gz DESTINATION ${destination} COMPONENT ${component} ${exclude})
endfunction()
