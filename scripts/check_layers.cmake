# cmake -P scripts/check_layers.cmake: fails when an include crosses the layer
# order. The order is the one the build uses: the areas of
# DECRYPTDLL_AREA_ORDER in CMakeLists.txt, each with the DEPENDS list of its
# src/<area>/CMakeLists.txt.
#  - src/<area>: may include "<area>/..." and the headers of the areas it
#    depends on, directly or through them, and nothing of a higher area;
#  - tests/<area>: the same, plus "support/..." and its own folder's files;
#  - tests/host, tests/tools and tools: the public header and their own
#    files only; tools/decryptdll and tests/fuzz, which link every area, any
#    area;
#  - nowhere "../" or "src/" paths, which would go around the include folders.
# Files without a folder are the public header, the rows the build writes
# from the export table, or files of the including folder; "decryptdll/..."
# are the public headers of the decryptdll_ interface, open to every folder.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

file(READ "${root}/CMakeLists.txt" top)
if(NOT top MATCHES "set\\(DECRYPTDLL_AREA_ORDER ([a-z ]+)\\)")
  message(FATAL_ERROR "CMakeLists.txt: no DECRYPTDLL_AREA_ORDER")
endif()
string(REPLACE " " ";" areas "${CMAKE_MATCH_1}")

# The areas each one may use: its DEPENDS and theirs, all of them below it.
set(below)
foreach(area IN LISTS areas)
  file(READ "${root}/src/${area}/CMakeLists.txt" listing)
  set(direct)
  if(listing MATCHES "DEPENDS ([a-z ]+)\\)")
    string(REPLACE " " ";" direct "${CMAKE_MATCH_1}")
  endif()
  set(allowed_${area} ${area})
  foreach(dependency IN LISTS direct)
    list(FIND below ${dependency} index)
    if(index EQUAL -1)
      message(FATAL_ERROR "src/${area}: depends on ${dependency}, which is not below it")
    endif()
    list(APPEND allowed_${area} ${allowed_${dependency}})
  endforeach()
  list(REMOVE_DUPLICATES allowed_${area})
  list(APPEND below ${area})
endforeach()

set(findings 0)
# check_folder(<folder> <allowed prefixes...>)
function(check_folder folder)
  file(GLOB files "${root}/${folder}/*.h" "${root}/${folder}/*.cpp" "${root}/${folder}/*.c"
       "${root}/${folder}/*.in")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
      set(bad "")
      if(path MATCHES "(^|/)\\.\\./" OR path MATCHES "^src/")
        set(bad "goes around the include folders")
      elseif(path MATCHES "^decryptdll/[a-z_0-9]+\\.h$")
        # The public headers of the decryptdll_ interface (include/decryptdll).
      elseif(path MATCHES "^([a-z_0-9]+)/")
        list(FIND ARGN "${CMAKE_MATCH_1}" index)
        if(index EQUAL -1)
          set(bad "is not in a layer below ${folder}")
        endif()
      elseif(NOT path STREQUAL "DecryptDLL.h" AND NOT path STREQUAL "export_rows.inc"
             AND NOT EXISTS "${root}/${folder}/${path}")
        set(bad "is not a file of ${folder}")
      endif()
      if(bad)
        file(RELATIVE_PATH shown "${root}" "${file}")
        message("${shown}: #include \"${path}\" ${bad}")
        math(EXPR count "${findings} + 1")
        set(findings ${count} PARENT_SCOPE)
        set(findings ${count})
      endif()
    endforeach()
  endforeach()
endfunction()

foreach(area IN LISTS areas)
  check_folder(src/${area} ${allowed_${area}})
  if(IS_DIRECTORY "${root}/tests/${area}")
    check_folder(tests/${area} ${allowed_${area}} support ${area})
  endif()
endforeach()
check_folder(tests/host support)
check_folder(tests/tools support)
check_folder(tools)
# The command-line tool and the fuzz harnesses link every area
# (decryptdll_core).
check_folder(tools/decryptdll ${areas})
check_folder(tests/fuzz ${areas} support)

if(findings GREATER 0)
  message(FATAL_ERROR "${findings} include(s) cross the layer order")
endif()
string(REPLACE ";" " < " order "${areas}")
message(STATUS "includes follow the layer order: ${order}")
foreach(area IN LISTS areas)
  list(REMOVE_ITEM allowed_${area} ${area})
  string(REPLACE ";" " " uses "${allowed_${area}}")
  message(STATUS "  ${area}: ${uses}")
endforeach()
