# Keeps the engine's layers as docs/ARCHITECTURE.md draws them, run by CTest:
#  - the front ends (ui/, cli/) include only the engine's public part, engine/api/;
#  - a layer of the engine includes only itself, the layers below it, and engine/api/'s
#    headers; api/'s own .cpp files are the entry point and may include any layer;
#  - a layer cut into folders (recovery/) is layers in its own right, its folders in
#    order, with the folder itself (its entry) above them all;
#  - every folder of the engine is one of the layers, so none goes unguarded.
# Usage: cmake -DROOT=<project root> -P LayerCheck.cmake
cmake_minimum_required(VERSION 3.25)
set(layers sys set commit copy recovery/code recovery/format recovery/check recovery/write
           recovery operations)
set(problems "")

function(check_file file allowed)
  file(STRINGS ${file} lines REGEX "^#include \"engine/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "engine/([a-z/]+)/[A-Za-z0-9_]+\\.h" _ "${line}")
    set(used ${CMAKE_MATCH_1})
    if(NOT used IN_LIST allowed)
      file(RELATIVE_PATH rel ${ROOT} ${file})
      set(problems "${problems}\n  ${rel}: ${line}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

foreach(front ui cli)
  file(GLOB_RECURSE sources ${ROOT}/${front}/*.h ${ROOT}/${front}/*.cpp)
  foreach(source IN LISTS sources)
    check_file(${source} "api")
  endforeach()
endforeach()

set(below api)
foreach(layer IN LISTS layers)
  list(APPEND below ${layer})
  file(GLOB sources ${ROOT}/engine/${layer}/*.h ${ROOT}/engine/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    check_file(${source} "${below}")
  endforeach()
endforeach()
file(GLOB headers ${ROOT}/engine/api/*.h)
foreach(header IN LISTS headers)
  check_file(${header} "api")
endforeach()

# A file in a folder that is no layer would be checked by nothing.
file(GLOB_RECURSE all RELATIVE ${ROOT}/engine ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp)
foreach(source IN LISTS all)
  get_filename_component(folder ${source} DIRECTORY)
  if(NOT folder IN_LIST layers AND NOT folder STREQUAL "api")
    set(problems "${problems}\n  engine/${source}: in a folder that is no layer")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that cross the engine's layers the wrong way:${problems}")
endif()
