# Every subsystem is one static library made of all sources in its folder.
# zarvo_add_library(<name> LINKS <libs...> [SKIP_DIRS <subfolders...>])
# SKIP_DIRS leaves subfolders out, for a second library built from them.
function(zarvo_add_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;SKIP_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # An entry point (main.cpp) belongs to an executable, never to the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(dir ${ARG_SKIP_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# One QtTest executable per tst_*.cpp file in the calling folder.
# zarvo_add_tests(<prefix> LINKS <libs...>)
function(zarvo_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(test ${tests})
    get_filename_component(unit ${test} NAME_WE)
    set(target ${prefix}_${unit})
    add_executable(${target} ${test})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} zarvo_testsupport Qt6::Test)
    add_test(NAME ${prefix}/${unit} COMMAND ${target})
    set_tests_properties(${prefix}/${unit} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
      TIMEOUT 600)
  endforeach()
endfunction()
