# decryptdll_area(<area> SOURCES <files...> [AESNI_SOURCES <files...>]
#                 [SHANI_SOURCES <files...>] [DEPENDS <areas...>])
#
# One static library, decryptdll_<area>, per folder src/<area>, built from the
# files listed (a file that is not listed is not built, whatever its name).
# AESNI_SOURCES and SHANI_SOURCES are the CPU-specific twins of portable code,
# the only files compiled with those instruction sets; callers choose them at
# run time.
#
# DEPENDS names the areas this one may use. Areas are layers: the top-level
# CMakeLists.txt adds them from the bottom up, and an area may depend only on
# areas added before it, so the order has no cycle. Each area's headers are
# reachable as "<area>/<file>.h" through an include folder that holds that
# area alone (build/areas/<area>/<area> links to src/<area>); a target sees
# its own area's folder and those of the areas it links, and an include of
# any other area does not compile.
function(decryptdll_area area)
  cmake_parse_arguments(AREA "" "" "SOURCES;AESNI_SOURCES;SHANI_SOURCES;DEPENDS" ${ARGN})
  set(target decryptdll_${area})
  set(dependencies)
  foreach(dependency IN LISTS AREA_DEPENDS)
    if(NOT TARGET decryptdll_${dependency})
      message(FATAL_ERROR "area ${area} may use only areas below it; ${dependency} is not one")
    endif()
    list(APPEND dependencies decryptdll_${dependency})
  endforeach()

  add_library(${target} STATIC ${AREA_SOURCES} ${AREA_AESNI_SOURCES} ${AREA_SHANI_SOURCES})
  target_link_libraries(${target} PUBLIC decryptdll_options ${dependencies})

  set(include_folder ${CMAKE_BINARY_DIR}/areas/${area})
  file(MAKE_DIRECTORY ${include_folder})
  if(NOT EXISTS ${include_folder}/${area})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_folder}/${area} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${include_folder})

  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    set_source_files_properties(${AREA_AESNI_SOURCES} PROPERTIES
        COMPILE_OPTIONS "-maes;-msse4.1;-mssse3")
    set_source_files_properties(${AREA_SHANI_SOURCES} PROPERTIES
        COMPILE_OPTIONS "-msha;-msse4.1;-mssse3")
  endif()
endfunction()
