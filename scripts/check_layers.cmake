# cmake -DBUILD_DIR=<configured build folder> -P scripts/check_layers.cmake
# (default build-test, the folder of the release preset): fails when an
# include crosses the layer order. The order is the one the build has: the
# link graph CMake writes for the folder (cmake --graphviz), in which each
# area's target decryptdll_<area> links the areas it uses.
#  - src/<area>: may include "<area>/..." and the headers of the areas it
#    links, directly or through them, and nothing of a higher area;
#  - tests/<area>: the same, plus "support/..." and its own folder's files;
#  - tests/host, tests/tools and tools: the public header and their own
#    files only; tools/decryptdll and tests/fuzz, which link every area, any
#    area;
#  - nowhere "../" or "src/" paths, which would go around the include folders.
# Files without a folder are the public header, the rows the build writes
# from the export table, or files of the including folder; "decryptdll/..."
# are the public headers of the decryptdll_ interface, open to every folder.
# The layers are printed from the bottom, each after every area it uses
# (areas of the same height by name).
cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT BUILD_DIR)
  # The folder of the release preset (CMakePresets.json).
  set(BUILD_DIR build-test)
endif()
get_filename_component(build_dir "${BUILD_DIR}" ABSOLUTE BASE_DIR "${root}")
if(NOT EXISTS "${build_dir}/CMakeCache.txt")
  message(FATAL_ERROR "${BUILD_DIR} is not a configured build folder (cmake --preset release)")
endif()

# The link graph of the configured tree, one file per target beside it.
set(graph "${build_dir}/layer-graph/targets.dot")
file(REMOVE_RECURSE "${build_dir}/layer-graph")
execute_process(COMMAND ${CMAKE_COMMAND} "--graphviz=${graph}" "${build_dir}"
    OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${graph}")
  message(FATAL_ERROR "cmake --graphviz of ${BUILD_DIR} failed")
endif()

# The areas: the targets decryptdll_<area> of the folders src/<area>; the
# edges among them: "nodeA" -> "nodeB" ... // decryptdll_a -> decryptdll_b.
file(STRINGS "${graph}" edges REGEX "^[ \t]*\"node[0-9]+\" -> \"node[0-9]+\".*// ")
file(STRINGS "${graph}" nodes REGEX "^[ \t]*\"node[0-9]+\" \\[ label = \"decryptdll_[a-z_0-9]+\"")
set(areas)
foreach(line IN LISTS nodes)
  string(REGEX REPLACE ".*label = \"decryptdll_([a-z_0-9]+)\".*" "\\1" area "${line}")
  if(EXISTS "${root}/src/${area}/CMakeLists.txt")
    list(APPEND areas ${area})
  endif()
endforeach()
list(REMOVE_DUPLICATES areas)
list(SORT areas)
if(NOT areas)
  message(FATAL_ERROR "${graph}: no area targets")
endif()
foreach(area IN LISTS areas)
  set(links_${area})
endforeach()
foreach(line IN LISTS edges)
  if(line MATCHES "// decryptdll_([a-z_0-9]+) -> decryptdll_([a-z_0-9]+)[ \t]*$")
    set(from ${CMAKE_MATCH_1})
    set(to ${CMAKE_MATCH_2})
    if(from IN_LIST areas AND to IN_LIST areas)
      list(APPEND links_${from} ${to})
    endif()
  endif()
endforeach()

# Bottom up: an area is placed once every area it links is; what it may use
# is those areas and what they may use. An area never placed is on a cycle.
set(placed)
set(remaining ${areas})
while(remaining)
  set(layer)
  foreach(area IN LISTS remaining)
    set(ready TRUE)
    foreach(dependency IN LISTS links_${area})
      if(NOT dependency IN_LIST placed)
        set(ready FALSE)
      endif()
    endforeach()
    if(ready)
      list(APPEND layer ${area})
    endif()
  endforeach()
  if(NOT layer)
    string(REPLACE ";" " " cycle "${remaining}")
    message(FATAL_ERROR "the link graph of the areas has a cycle among: ${cycle}")
  endif()
  foreach(area IN LISTS layer)
    set(allowed_${area} ${area})
    foreach(dependency IN LISTS links_${area})
      list(APPEND allowed_${area} ${allowed_${dependency}})
    endforeach()
    list(REMOVE_DUPLICATES allowed_${area})
    list(REMOVE_ITEM remaining ${area})
  endforeach()
  list(APPEND placed ${layer})
endwhile()
set(areas ${placed})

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
             AND NOT EXISTS "${root}/${folder}/${path}"
             AND NOT (also_files_of AND EXISTS "${root}/${also_files_of}/${path}"))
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
# The PIN-line harness builds the tool's readers, so it may name the tool's
# own files as the tool does.
set(also_files_of tools/decryptdll)
check_folder(tests/fuzz ${areas} support)
set(also_files_of "")

if(findings GREATER 0)
  message(FATAL_ERROR "${findings} include(s) cross the layer order")
endif()
string(REPLACE ";" " < " order "${areas}")
message(STATUS "includes follow the layer order: ${order}")
foreach(area IN LISTS areas)
  set(uses)
  foreach(other IN LISTS areas)
    if(NOT other STREQUAL area AND other IN_LIST allowed_${area})
      list(PREPEND uses ${other})
    endif()
  endforeach()
  string(REPLACE ";" " " uses "${uses}")
  message(STATUS "  ${area}: ${uses}")
endforeach()
