# cmake -DPRESET=<name> -P scripts/preset_dir.cmake prints the build folder of
# the configure preset <name> of CMakePresets.json (its binaryDir, relative to
# the source folder), so that the scripts take each folder from the presets.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${root}/CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${index} name)
  if(name STREQUAL PRESET)
    string(JSON folder GET "${presets}" configurePresets ${index} binaryDir)
    string(REPLACE "\${sourceDir}/" "" folder "${folder}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${folder}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "CMakePresets.json has no configure preset ${PRESET}")
