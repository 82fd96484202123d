# The Debian packages of DecryptDLL, one per install component
# (cmake/DecryptDLLInstall.cmake):
#   libdecryptdll1      the shared library
#   libdecryptdll-dev   headers, CMake package, pkg-config file, static library
#   decryptdll-tools    the decryptdll tool
#   python3-decryptdll  the Python package (Architecture: all)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr (the multiarch libdir under
# /usr), build, then `cpack -G DEB` in the build folder; scripts/package-test.sh
# does that and checks the packages with lintian. Each package carries its
# copyright and Debian changelog; dependencies on system libraries come from
# dpkg-shlibdeps, and the library package declares its shlibs and ldconfig
# trigger.
if(NOT PROJECT_IS_TOP_LEVEL OR WIN32)
  return()
endif()

set(DECRYPTDLL_PACKAGE_CONTACT "DecryptDLL maintainers <decryptdll-maintainers@example.org>"
    CACHE STRING "Maintainer of the Debian packages: name <address>")
string(TIMESTAMP DECRYPTDLL_PACKAGE_YEAR "%Y" UTC)
set(DECRYPTDLL_PACKAGE_COPYRIGHT "${DECRYPTDLL_PACKAGE_YEAR} DecryptDLL developers" CACHE STRING
    "Copyright notice of the packages' copyright files: years and holders")
set(DECRYPTDLL_PACKAGE_SOURCE "the DecryptDLL repository" CACHE STRING
    "Where the packages' source comes from (the copyright files' Source field)")
set(DECRYPTDLL_DEBIAN_RELEASE 1 CACHE STRING "Debian revision of the packages")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages: install prefix ${CMAKE_INSTALL_PREFIX}; "
      "configure with -DCMAKE_INSTALL_PREFIX=/usr for the Debian layout")
endif()

set(DECRYPTDLL_DEBIAN_SOURCE decryptdll)
set(DECRYPTDLL_DEBIAN_VERSION ${PROJECT_VERSION}-${DECRYPTDLL_DEBIAN_RELEASE})
set(runtime_package libdecryptdll${PROJECT_VERSION_MAJOR})

# The components packaged: the tool only where it is built.
set(DECRYPTDLL_PACKAGE_COMPONENTS runtime development python)
if(TARGET decryptdll)
  list(APPEND DECRYPTDLL_PACKAGE_COMPONENTS tools)
endif()
set(package_of_runtime ${runtime_package})
set(package_of_development libdecryptdll-dev)
set(package_of_tools decryptdll-tools)
set(package_of_python python3-decryptdll)

# Every package's /usr/share/doc/<package>: the copyright and the Debian
# changelog, installed only for the packages (not by a plain cmake --install).
string(TIMESTAMP DECRYPTDLL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(debian_folder ${CMAKE_BINARY_DIR}/package/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_folder}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_folder}/changelog @ONLY)
foreach(component IN LISTS DECRYPTDLL_PACKAGE_COMPONENTS)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_of_${component}})
  install(FILES ${debian_folder}/copyright DESTINATION ${doc} COMPONENT ${component}
      EXCLUDE_FROM_ALL)
  decryptdll_install_gzipped(${debian_folder}/changelog ${doc} ${component}
      RENAME changelog.Debian EXCLUDE_FROM_ALL)
endforeach()

# libdecryptdll1 activates the ldconfig trigger: dpkg runs ldconfig once for
# every package that does, after they are all unpacked.
file(WRITE ${debian_folder}/triggers "activate-noawait ldconfig\n")

# The Python package's maintainer scripts byte-compile its modules and remove
# the compiled files again, as Debian's own Python packages do.
set(python_control ${debian_folder}/python3-decryptdll)
foreach(script postinst prerm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/python3-decryptdll.${script}
      ${python_control}/${script} COPYONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
          WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DECRYPTDLL_DEBIAN_SOURCE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DECRYPTDLL_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${DECRYPTDLL_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DECRYPTDLL_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A package with a shared library (libdecryptdll1) gets its shlibs file
# (libDecryptDLL 1 libdecryptdll1 (>= 1.1.0)) and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian_folder}/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "host-side payment cryptography library
DecryptDLL derives ANSI X9.24-1 Triple-DES DUKPT and ANSI X9.24-3 AES DUKPT
keys, deciphers card data, builds, checks and translates ISO 9564-1 PIN
blocks of formats 0 to 4, computes ISO/IEC 9797-1 MACs, CMACs and
HMAC-SHA-256, builds key-injection packets and signs with RSA.
This package holds the shared library libDecryptDLL.so.${PROJECT_VERSION_MAJOR}.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdecryptdll-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${runtime_package} (= ${DECRYPTDLL_DEBIAN_VERSION}), libssl-dev (>= 3.0)")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "host-side payment cryptography library (development files)
DecryptDLL derives DUKPT keys, handles ISO 9564-1 PIN blocks and computes
payment MACs for the host side of payment terminals.
This package holds the C headers (DecryptDLL.h and decryptdll/), the CMake
package (find_package(DecryptDLL)), the pkg-config file decryptdll.pc and,
where it was built, the static library.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME decryptdll-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "command-line tool of the DecryptDLL payment cryptography library
decryptdll derives DUKPT keys, steps key serial numbers, deciphers data and
PIN blocks, builds PIN blocks for a test bench, computes MACs and key check
values, builds key-load packets and white lists, and runs JSON Lines
batches, hex in and out.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-decryptdll)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any (>= 3.9), ${runtime_package} (>= ${DECRYPTDLL_DEBIAN_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${python_control}/postinst ${python_control}/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python binding of the DecryptDLL payment cryptography library
The decryptdll module (ctypes, no compiled extension) offers every export of
libDecryptDLL as a function of the same name, with bytes and str in and out,
and the decryptdll_ interface with key objects.")

include(CPack)
