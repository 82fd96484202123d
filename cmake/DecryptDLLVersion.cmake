# The library's version, from project(DecryptDLL VERSION ...) alone: the
# header decryptdll/version.h (its macros, which decryptdll/decryptdll.h
# includes and decryptdll_version() returns), written into the build tree's
# include folder DECRYPTDLL_GENERATED_INCLUDE_DIR and installed beside the
# other headers. The SONAME, the CMake package version, the pkg-config file,
# the Windows version resource, the Debian packages and the Python package
# read the same project version.
set(DECRYPTDLL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
    ${DECRYPTDLL_GENERATED_INCLUDE_DIR}/decryptdll/version.h @ONLY)
