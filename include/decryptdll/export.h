/*
 * The export and calling-convention macros of every DecryptDLL header.
 *
 * On Windows a host imports the functions from DecryptDLL.dll; code that
 * links the library's objects statically (the static library, the library's
 * own unit tests) defines DECRYPTDLL_STATIC. Functions are stdcall on 32-bit
 * Windows and use the platform's C convention everywhere else.
 */
#ifndef DECRYPTDLL_EXPORT_H
#define DECRYPTDLL_EXPORT_H

#if defined(_WIN32) && defined(DECRYPTDLL_STATIC)
#define DECRYPTDLL_EXPORT
#elif defined(_WIN32)
#if defined(DECRYPTDLL_IMPLEMENTATION)
#define DECRYPTDLL_EXPORT __declspec(dllexport)
#else
#define DECRYPTDLL_EXPORT __declspec(dllimport)
#endif
#else
#if defined(DECRYPTDLL_IMPLEMENTATION)
#define DECRYPTDLL_EXPORT __attribute__((visibility("default")))
#else
#define DECRYPTDLL_EXPORT
#endif
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define DECRYPTDLL_CALL __stdcall
#define DECRYPTDLL_CDECL __cdecl
#else
#define DECRYPTDLL_CALL
#define DECRYPTDLL_CDECL
#endif

#endif /* DECRYPTDLL_EXPORT_H */
