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
  zarvo_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# The Qt and standard headers most sources include (precompiled for the tests).
set(ZARVO_CORE_HEADERS
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QFuture> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QList> <QLocale> <QObject> <QPointer> <QPromise> <QRegularExpression>
  <QSet> <QString> <QStringList> <QTimeZone> <QTimer> <QUrl> <QUuid>
  <algorithm> <cmath> <functional> <map> <memory> <optional> <set> <utility> <vector>)
set(ZARVO_WIDGET_HEADERS
  <QColor> <QDialog> <QFrame> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMenu> <QMessageBox>
  <QPainter> <QProgressBar> <QPushButton> <QScrollArea> <QStackedWidget> <QVBoxLayout> <QWidget>)

# The tests of a subsystem share one executable, <prefix>_tests: each
# tst_<unit>.cpp ending in QTEST_MAIN(Class) (or QTEST_GUILESS_MAIN /
# QTEST_APPLESS_MAIN) registers its class under "tst_<unit>" instead of
# defining main() (tests/support/runner/testregistry.h, force-included), and
# stays its own ctest entry <prefix>/tst_<unit>, run as `<prefix>_tests
# tst_<unit>`. A file with a main() of its own (one that starts itself again as
# a child process, say) keeps an executable of its own, <prefix>_tst_<unit>.
# All of them use the precompiled Qt and standard headers of zarvo_testpch.
# zarvo_add_tests(<prefix> LINKS <libs...>)
function(zarvo_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  set(shared "")
  foreach(test ${tests})
    get_filename_component(unit ${test} NAME_WE)
    file(STRINGS ${test} own_main REGEX "^(int|auto)[ \t]+main[ \t]*\\(")
    if(own_main)
      set(target ${prefix}_${unit})
      add_executable(${target} ${test})
      zarvo_test_target(${target} ${ARG_LINKS})
      add_test(NAME ${prefix}/${unit} COMMAND ${target})
    else()
      list(APPEND shared ${test})
      add_test(NAME ${prefix}/${unit} COMMAND ${prefix}_tests ${unit})
    endif()
    set_tests_properties(${prefix}/${unit} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
      TIMEOUT 600)
  endforeach()
  if(shared)
    set(target ${prefix}_tests)
    # The build stops with a clear message when a file cannot share the
    # executable (no or two QTEST_MAIN, a main() of its own, a helper class
    # whose name another file uses too).
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} "-DFILES=${shared}" -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/ZarvoTestCheck.cmake
      DEPENDS ${shared} ${PROJECT_SOURCE_DIR}/cmake/ZarvoTestCheck.cmake
      COMMENT "Checking the tests that share ${target}"
      VERBATIM)
    add_executable(${target} ${shared} ${stamp})
    zarvo_unity(${target})
    zarvo_test_target(${target} ${ARG_LINKS} zarvo_testrunner)
  endif()
endfunction()

function(zarvo_test_target target)
  target_link_libraries(${target} PRIVATE ${ARGN} zarvo_testsupport Qt6::Test)
  zarvo_shared_test_flags(${target})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/runner/testregistry.h)
  else()
    target_precompile_headers(${target} REUSE_FROM zarvo_testpch)
    zarvo_skip_pch_for_moc_unit(${target})
  endif()
endfunction()

# Test files include their own moc output, so the moc unit AUTOMOC adds to a
# test or benchmark target is empty; loading the precompiled header for it
# would cost seconds for nothing.
function(zarvo_skip_pch_for_moc_unit target)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Qt's Test target defines each folder's own source and build paths (for
# QFINDTESTDATA). The shared precompiled header would not match them, so test
# sources go without; QFINDTESTDATA still looks next to the source file and
# the executable.
function(zarvo_shared_test_flags target)
  # GIO brings -pthread (and with it _REENTRANT) to the window's tests; every
  # test is built with it, so one precompiled header serves them all.
  # Test and benchmark sources go without debug information: writing it cost
  # about a third of their compile time. The program's libraries keep theirs,
  # so a backtrace through them still reads.
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR -pthread -g0)
endfunction()

# Sources of one target are compiled a few at a time in one unit: the Qt and
# standard headers, and the templates they instantiate, are then parsed and
# made once for the batch rather than once per file.
# Configure with -DZARVO_UNITY=OFF to compile file by file.
option(ZARVO_UNITY "Compile the sources of a target in batches" ON)
set(ZARVO_UNITY_BATCH 8 CACHE STRING "Sources per unit in a batched build")
function(zarvo_unity target)
  if(ZARVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZARVO_UNITY_BATCH})
    # Each file of a batch counts as included by the batch's unit, and GCC
    # then takes a lambda that captures a file's own helper type for a header
    # hazard.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
