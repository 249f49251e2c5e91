# The shape of the program's sources, run as a test with
#   cmake -DSOURCES=<src folder> -DUNITS=<folders> -P sourceshape.cmake
#
# No two units (a .h and its .cpp) of the folders UNITS need each other,
# directly: each has its own face, and one can be read, changed and tested
# without the other.

cmake_minimum_required(VERSION 3.25)

get_filename_component(SOURCES "${SOURCES}" ABSOLUTE)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCES} ${SOURCES}/*.h ${SOURCES}/*.cpp)
list(SORT files)

set(problems "")
set(units "")
foreach(file ${files})
  file(READ ${SOURCES}/${file} text)
  string(REGEX REPLACE "\\.(h|cpp)$" "" unit ${file})
  string(MAKE_C_IDENTIFIER "${unit}" key)
  list(APPEND units ${unit})
  string(REGEX MATCHALL "#include \"[^\"]+\\.h\"" includes "${text}")
  foreach(include ${includes})
    string(REGEX REPLACE "#include \"(.+)\\.h\"" "\\1" needed "${include}")
    if(NOT needed STREQUAL unit)
      list(APPEND needs_${key} ${needed})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES units)

foreach(unit ${units})
  string(REGEX MATCH "^[^/]+" folder ${unit})
  if(NOT folder IN_LIST UNITS)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${unit}" key)
  foreach(other ${needs_${key}})
    string(MAKE_C_IDENTIFIER "${other}" otherKey)
    if(unit STRLESS other AND unit IN_LIST needs_${otherKey})
      string(APPEND problems "${unit} and ${other} need each other\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
