# Reads src/export_table.txt, the one list of the library's exports, and
# writes what the Windows build derives from it.
#
# decryptdll_read_export_table(<table> <prefix>)
#   sets <prefix>_ORDINALS and, for each ordinal N, <prefix>_NAME_N,
#   <prefix>_WORDS_N, <prefix>_RESULT_N and <prefix>_CONVENTION_N.
# decryptdll_write_import_definition(<table> <file> [DECORATED])
#   the module definition that dlltool turns into an import library for hosts
#   that link at build time: with DECORATED (32-bit Windows) the stdcall
#   exports under their decorated link names (Name@bytes); without it (x64,
#   whose one calling convention decorates nothing) every export under its
#   plain name.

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
  cmake_parse_arguments(DEFINITION "DECORATED" "" "" ${ARGN})
  decryptdll_read_export_table(${table} EXPORT)
  set(content "; Import definition of DecryptDLL.dll, written from export_table.txt:\n")
  if(DEFINITION_DECORATED)
    string(APPEND content "; the stdcall exports under their decorated link names (Name@bytes),\n")
    string(APPEND content "; which the DLL exports undecorated, at their fixed ordinals.\n")
  else()
    string(APPEND content "; the exports under their plain names at their fixed ordinals (x64\n")
    string(APPEND content "; has one calling convention and decorates no name).\n")
  endif()
  string(APPEND content "LIBRARY DecryptDLL.dll\nEXPORTS\n")
  foreach(ordinal IN LISTS EXPORT_ORDINALS)
    set(name ${EXPORT_NAME_${ordinal}})
    if(DEFINITION_DECORATED AND EXPORT_CONVENTION_${ordinal} STREQUAL "stdcall")
      math(EXPR bytes "${EXPORT_WORDS_${ordinal}} * 4")
      string(APPEND content "    ${name}@${bytes} @${ordinal}\n")
    else()
      string(APPEND content "    ${name} @${ordinal}\n")
    endif()
  endforeach()
  decryptdll_write_if_changed(${file} "${content}")
endfunction()

# decryptdll_write_export_files(<table> <folder>)
#   writes, into <folder>, what every build derives from the table:
#   DecryptDLL.def     the module definition of the DLL link: undecorated
#                      names at their fixed ordinals;
#   DecryptDLL.map     the Linux version script: the names and nothing else;
#   exported_names.txt the names, one a line, for the export test;
#   export_rows.inc    DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result,
#                      convention) lines for the header check.
function(decryptdll_write_export_files table folder)
  decryptdll_read_export_table(${table} EXPORT)
  set(def "; Module definition of DecryptDLL.dll, written from export_table.txt: the\n")
  string(APPEND def "; exports under their plain names at their fixed ordinals.\n")
  string(APPEND def "LIBRARY DecryptDLL\nEXPORTS\n")
  set(map "/* Version script of libDecryptDLL.so, written from export_table.txt: the\n")
  string(APPEND map "   library's own names and nothing else. */\n{\n  global:\n")
  set(names "")
  set(rows "// Written from export_table.txt.\n")
  foreach(ordinal IN LISTS EXPORT_ORDINALS)
    set(name ${EXPORT_NAME_${ordinal}})
    string(APPEND def "    ${name} @${ordinal}\n")
    string(APPEND map "    ${name};\n")
    string(APPEND names "${name}\n")
    string(APPEND rows "DECRYPTDLL_EXPORT_ROW(${ordinal}, ${name}, ${EXPORT_WORDS_${ordinal}}, "
                       "${EXPORT_RESULT_${ordinal}}, ${EXPORT_CONVENTION_${ordinal}})\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  decryptdll_write_if_changed(${folder}/DecryptDLL.def "${def}")
  decryptdll_write_if_changed(${folder}/DecryptDLL.map "${map}")
  decryptdll_write_if_changed(${folder}/exported_names.txt "${names}")
  decryptdll_write_if_changed(${folder}/export_rows.inc "${rows}")
endfunction()
