# The Windows build of DecryptDLL.dll, 32-bit (x86) or 64-bit (x64).
#
# decryptdll_windows_dll(<target>)
#   names the DLL DecryptDLL.dll in the build folder, links the C and C++
#   runtimes and the thread library statically (the DLL then imports only
#   Windows system DLLs), exports the undecorated names of the module
#   definition only, and writes DecryptDLL.def (the link names a host
#   compiled with the header refers to: decorated Name@bytes for the stdcall
#   exports on x86, the plain names on x64) with the import libraries
#   DecryptDLL.lib and libDecryptDLL.dll.a made from it.
include(DecryptDLLExportTable)

# Every program of the Windows build, the DLL included, takes libgcc,
# libstdc++ and winpthread from their archives: it needs no runtime DLL
# beside it.
add_link_options(-static)

# MinGW-w64 has no Google Benchmark: the top-level folder, which adds bench/
# only with one, does not look for it, and decryptdll_windows_bench adds
# bench/ for the programs that need none.
if(DECRYPTDLL_BUILD_BENCH)
  set(CMAKE_DISABLE_FIND_PACKAGE_benchmark ON)
endif()

function(decryptdll_windows_dll target)
  set(table ${PROJECT_SOURCE_DIR}/src/export_table.txt)
  set(import_definition ${CMAKE_BINARY_DIR}/DecryptDLL.def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    decryptdll_write_import_definition(${table} ${import_definition} DECORATED)
  else()
    decryptdll_write_import_definition(${table} ${import_definition})
  endif()

  set_target_properties(${target} PROPERTIES
      PREFIX ""
      OUTPUT_NAME DecryptDLL
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
      LINK_DEPENDS ${DECRYPTDLL_EXPORT_FILES}/DecryptDLL.def)
  set(kill_at)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # --kill-at: each stdcall function is exported once, under the plain
    # name of the module definition, not again as Name@bytes.
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
    # dlltool -k: the decorated names of the definition are exported plain.
    set(kill_at -k)
  endif()

  # On x86 the import library ld writes with --kill-at has lost the decorated
  # link names a host compiled with the header refers to; dlltool writes one
  # from the import definition instead, on x64 too, so both builds make their
  # import libraries the same way.
  set(import_library $<TARGET_LINKER_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} ${kill_at} -d ${import_definition} -D DecryptDLL.dll -l ${import_library}
      COMMAND ${CMAKE_COMMAND} -E copy ${import_library} ${CMAKE_BINARY_DIR}/DecryptDLL.lib
      COMMENT "Writing the DecryptDLL import libraries"
      VERBATIM)

  decryptdll_windows_bench()
endfunction()

# ---------------------------------------------------------------------------
# decryptdll_windows_bench()
#   the benchmarks of the Windows build, when DECRYPTDLL_BUILD_BENCH asks for
#   them (the mingw presets do): bench/ for its per-call table
#   (bench/per_call_table.cpp, run by bench/windows_vs_linux.sh), which needs
#   no Google Benchmark.
function(decryptdll_windows_bench)
  if(DECRYPTDLL_BUILD_BENCH AND NOT DECRYPTDLL_FUZZ)
    add_subdirectory(${PROJECT_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
  endif()
endfunction()

# ---------------------------------------------------------------------------
# decryptdll_windows_version_resource(<target>)
#   links a version resource into the DLL (what GetFileVersionInfo and the
#   file's properties show), written from the project version: windres
#   compiles cmake/DecryptDLL.rc.in, configured into the build folder, to an
#   object of its own, so the C and C++ options of the target never reach it.
function(decryptdll_windows_version_resource target)
  if(NOT CMAKE_RC_COMPILER)
    message(FATAL_ERROR "the Windows build needs windres (CMAKE_RC_COMPILER)")
  endif()
  set(resource ${PROJECT_BINARY_DIR}/generated/DecryptDLL.rc)
  set(object ${PROJECT_BINARY_DIR}/generated/DecryptDLL_version.o)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/DecryptDLL.rc.in ${resource} @ONLY)
  add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_RC_COMPILER} --preprocessor=${CMAKE_C_COMPILER}
          --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
          -O coff -i ${resource} -o ${object}
      DEPENDS ${resource}
      COMMENT "Compiling the DecryptDLL version resource"
      VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${object})
endfunction()
