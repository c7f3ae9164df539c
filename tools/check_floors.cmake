# Keeps the source folders as floors: a file may include only its own floor and the floors below it.
#   cmake -DSRC=<repo>/src -P tools/check_floors.cmake
# Floors, lowest first: base, db, the subsystems in the order below (each may use those before it),
# widgets (the shared window parts), then mainwindow and cli on top, which nothing includes.
# Within a floor the core (<floor>/*.cpp) uses no window code: it includes no gui/ or ui/ file and no
# widgets; a gui/ file includes no ui/ file; widgets stand on base alone.
# Fails naming every include that reaches up.
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<src folder> -P check_floors.cmake")
endif()

set(floors base db photoimport gpximport geotag mapexport tracktools elevation geocoding viewer maintenance
           widgets mainwindow cli)

# kind: 0 core, 1 gui (QtGui, no widgets), 2 windows
function(classify path out_floor out_rank out_kind)
  string(REGEX MATCH "^[^/]+" floor "${path}")
  list(FIND floors "${floor}" rank)
  set(kind 0)
  if(path MATCHES "/ui/" OR floor STREQUAL "widgets" OR floor STREQUAL "mainwindow")
    set(kind 2)
  elseif(path MATCHES "/gui/")
    set(kind 1)
  endif()
  set(${out_floor} "${floor}" PARENT_SCOPE)
  set(${out_rank} ${rank} PARENT_SCOPE)
  set(${out_kind} ${kind} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.cpp" "${SRC}/*.h")
set(faults "")
foreach(source IN LISTS sources)
  classify("${source}" floor rank kind)
  if(rank EQUAL -1)
    string(APPEND faults "\n  ${source}: in a folder that is no floor (add it to tools/check_floors.cmake)")
    continue()
  endif()
  file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" target "${line}")
    classify("${target}" tfloor trank tkind)
    if(trank EQUAL -1)
      continue() # not one of ours
    endif()
    set(up FALSE)
    if(tkind GREATER kind)
      set(up TRUE) # window code from the core, or widgets from a gui/ piece
    elseif(tfloor STREQUAL floor)
      # the same floor
    elseif(tfloor STREQUAL "mainwindow" OR tfloor STREQUAL "cli")
      set(up TRUE) # the top floor is included by nobody
    elseif(tfloor STREQUAL "widgets")
      # every window may use the shared window parts
    elseif(floor STREQUAL "widgets")
      if(NOT tfloor STREQUAL "base")
        set(up TRUE)
      endif()
    elseif(trank GREATER rank)
      set(up TRUE)
    endif()
    if(up)
      string(APPEND faults "\n  src/${source} includes \"${target}\" from a higher floor")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that reach up a floor:${faults}")
endif()
list(LENGTH sources n)
message(STATUS "floors kept (${n} files)")
