# CMake toolchain of the 64-bit Windows DecryptDLL.dll: Debian's MinGW-w64
# x86_64 cross compilers, POSIX-thread flavour.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DECRYPTDLL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DECRYPTDLL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DECRYPTDLL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${DECRYPTDLL_MINGW_HOST}-windres)
set(CMAKE_DLLTOOL ${DECRYPTDLL_MINGW_HOST}-dlltool)
set(CMAKE_OBJDUMP ${DECRYPTDLL_MINGW_HOST}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${DECRYPTDLL_MINGW_HOST})
# The cross-built OpenSSL lives outside the toolchain's root.
if(OPENSSL_ROOT_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH ${OPENSSL_ROOT_DIR})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under 64-bit Wine when Wine is installed:
# Debian's wine64 loader itself, else the wine launcher, which hands a 64-bit
# program to it.
find_program(DECRYPTDLL_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(DECRYPTDLL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DECRYPTDLL_WINE})
endif()
