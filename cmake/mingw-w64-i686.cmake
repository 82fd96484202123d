# CMake toolchain of the 32-bit Windows DecryptDLL.dll: Debian's MinGW-w64
# i686 cross compilers, POSIX-thread flavour.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DECRYPTDLL_MINGW_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DECRYPTDLL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DECRYPTDLL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${DECRYPTDLL_MINGW_HOST}-windres)
set(CMAKE_DLLTOOL ${DECRYPTDLL_MINGW_HOST}-dlltool)
set(CMAKE_OBJDUMP ${DECRYPTDLL_MINGW_HOST}-objdump)

# SSE2, which every processor that runs Windows 8 or later has: the hex and
# PIN-field code then takes the same SSE2 paths as the x86-64 builds. The
# stack realignment of the 32-bit build (-mincoming-stack-boundary=2,
# CMakeLists.txt) covers the 16-byte data these paths keep on the stack.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")

set(CMAKE_FIND_ROOT_PATH /usr/${DECRYPTDLL_MINGW_HOST})
# The cross-built OpenSSL lives outside the toolchain's root.
if(OPENSSL_ROOT_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH ${OPENSSL_ROOT_DIR})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine when Wine is installed.
find_program(DECRYPTDLL_WINE NAMES wine)
if(DECRYPTDLL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DECRYPTDLL_WINE})
endif()
