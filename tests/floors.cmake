# The core's folders are floors, each importing only from those before it
# (setup/ and tools/ are plain values and share the lowest): a file that
# includes a header of a higher floor fails this check, naming both.
#   cmake -DSOURCE_DIR=<project> -P floors.cmake
set(floors "setup tools" "jobs/model" "jobs/results" "jobs/workflows" "jobs/local" "jobs/cluster" "jobs/history" "jobs/service")

function(floor_of path out)
  set(level 0)
  foreach(floor IN LISTS floors)
    string(REPLACE " " ";" folders "${floor}")
    foreach(folder IN LISTS folders)
      if(path MATCHES "^${folder}/")
        set(${out} ${level} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR level "${level} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

list(FIND floors "jobs/local" local)
list(FIND floors "jobs/cluster" cluster)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/setup/*.cpp" "${SOURCE_DIR}/setup/*.h"
  "${SOURCE_DIR}/tools/*.cpp" "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/jobs/*.cpp" "${SOURCE_DIR}/jobs/*.h")
set(wrong "")
foreach(source IN LISTS sources)
  floor_of("${source}" here)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    floor_of("${header}" there)
    # The two backends stand side by side: neither imports the other.
    if(there GREATER here OR (here EQUAL local AND there EQUAL cluster) OR (here EQUAL cluster AND there EQUAL local))
      string(APPEND wrong "\n  ${source} includes ${header}")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "Includes that point up a floor:${wrong}")
endif()
