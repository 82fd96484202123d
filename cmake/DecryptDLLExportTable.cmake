# Reads src/export_table.txt, the one list of the library's exports, and
# writes what the Windows build derives from it.
#
# decryptdll_read_export_table(<table> <prefix>)
#   sets <prefix>_ORDINALS and, for each ordinal N, <prefix>_NAME_N,
#   <prefix>_WORDS_N, <prefix>_RESULT_N and <prefix>_CONVENTION_N.
# decryptdll_write_import_definition(<table> <file>)
#   the module definition with decorated names (Name@bytes for stdcall) that
#   dlltool turns into an import library for hosts that link at build time.
# decryptdll_write_export_rows(<table> <file>)
#   a C/C++ include of DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result,
#   convention) lines, for the tests that bind every export.

function(decryptdll_read_export_table table prefix)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines REGEX "^[0-9]")
  set(ordinals)
  set(expected 1)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9]+) +([A-Za-z_][A-Za-z_0-9]*) +([0-9]+) +(byte|int|pointer|void) +(stdcall|cdecl)$")
      message(FATAL_ERROR "${table}: malformed export line: ${line}")
    endif()
    set(ordinal ${CMAKE_MATCH_1})
    if(NOT ordinal EQUAL expected)
      message(FATAL_ERROR "${table}: ordinal ${ordinal} where ${expected} was expected")
    endif()
    math(EXPR expected "${expected} + 1")
    list(APPEND ordinals ${ordinal})
    set(${prefix}_NAME_${ordinal} ${CMAKE_MATCH_2} PARENT_SCOPE)
    set(${prefix}_WORDS_${ordinal} ${CMAKE_MATCH_3} PARENT_SCOPE)
    set(${prefix}_RESULT_${ordinal} ${CMAKE_MATCH_4} PARENT_SCOPE)
    set(${prefix}_CONVENTION_${ordinal} ${CMAKE_MATCH_5} PARENT_SCOPE)
  endforeach()
  set(${prefix}_ORDINALS ${ordinals} PARENT_SCOPE)
endfunction()

# Writes |content| to |file| only when it changed, so dependents do not
# rebuild on every configure.
function(decryptdll_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

function(decryptdll_write_import_definition table file)
  decryptdll_read_export_table(${table} EXPORT)
  set(content "; Import definition of DecryptDLL.dll, written from export_table.txt:\n")
  string(APPEND content "; the stdcall exports under their decorated link names (Name@bytes),\n")
  string(APPEND content "; which the DLL exports undecorated, at their fixed ordinals.\n")
  string(APPEND content "LIBRARY DecryptDLL.dll\nEXPORTS\n")
  foreach(ordinal IN LISTS EXPORT_ORDINALS)
    set(name ${EXPORT_NAME_${ordinal}})
    if(EXPORT_CONVENTION_${ordinal} STREQUAL "stdcall")
      math(EXPR bytes "${EXPORT_WORDS_${ordinal}} * 4")
      string(APPEND content "    ${name}@${bytes} @${ordinal}\n")
    else()
      string(APPEND content "    ${name} @${ordinal}\n")
    endif()
  endforeach()
  decryptdll_write_if_changed(${file} "${content}")
endfunction()

function(decryptdll_write_export_rows table file)
  decryptdll_read_export_table(${table} EXPORT)
  set(content "// Written from src/export_table.txt by the build: one row per export,\n")
  string(APPEND content "// DECRYPTDLL_EXPORT_ROW(ordinal, name, argument words, result, convention).\n")
  foreach(ordinal IN LISTS EXPORT_ORDINALS)
    string(APPEND content "DECRYPTDLL_EXPORT_ROW(${ordinal}, ${EXPORT_NAME_${ordinal}}, "
                          "${EXPORT_WORDS_${ordinal}}, ${EXPORT_RESULT_${ordinal}}, "
                          "${EXPORT_CONVENTION_${ordinal}})\n")
  endforeach()
  decryptdll_write_if_changed(${file} "${content}")
endfunction()
