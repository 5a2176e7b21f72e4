# One-line helpers for tests and benchmarks.
#
#   orbi_add_qtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>] [X11]
#                  [TSAN_SUPPRESSIONS <file>] [EACH_ROW])
#   orbi_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>] [X11]
#                  [TSAN_SUPPRESSIONS <file>] [ROWS <rows...>])
#   orbi_add_bench(<name> SOURCES <files...> LIBS <targets...>)   (built by the target orbi_benchmarks)
#
# Tests run headless: QT_QPA_PLATFORM=offscreen is set for every test here.
# X11 runs the test instead on an X server of its own (Xvfb, through
# orbi_xvfbrun) with QT_QPA_PLATFORM=xcb, for what the offscreen platform
# cannot do: OpenGL (Mesa draws in software) and real windows.
# CI runs labelled tests again in sanitizer builds: "fuzz" (orbi_add_fuzz sets
# it) and "asan" (give it to a test whose fault may be a use of freed memory
# that only the sanitizer shows for certain) under AddressSanitizer and
# UndefinedBehaviorSanitizer, and "tsan" (give it to a test that drives
# several threads at once) under ThreadSanitizer, with tests/support/tsan.supp
# naming reports inside Qt's own code (TSAN_SUPPRESSIONS names another file
# for a test that links no Qt).

# ROWS makes each row of a parameterised GoogleTest program a test of its own,
# <name>_<row>, running the cases whose names end in /<row>: long rows then
# run side by side. Not for the sanitizer labels, whose stages build the
# targets their tests name.

# A QtTest program ends a test function that outlasts QTEST_FUNCTION_TIMEOUT
# (5 min unless set). Qt 5.15's watchdog misses the end of a function or row
# when the next one begins at once, so its limit runs on over all of them:
# a program of many rows is ended, in one of them, once their sum is past it.
# What a program may take is its TIMEOUT, so the watchdog is set to a little
# less: a program that hangs still ends in QtTest's report with its stack.
#
# EACH_ROW makes each function of a QtTest program, and each data row of a
# function that has rows, a test of its own, <name>:<function>[:<row>],
# running in a process of its own with the program's TIMEOUT: the limit is
# one row's, and long rows run side by side. The rows are read from the
# program (-datatags) each time it is built; before that the program's only
# test is <name>:NOT_BUILT. For rows that stand alone (each sets up what it
# needs in init() or itself), not for steps that build on each other. A
# sanitizer stage builds the target named before the first colon.

# Sets <out> to the Qt modules (Qt5::...) whose compile definitions reach
# <target>: those it links itself and those the libraries it links pass on to
# their users. A library's private links (LINK_ONLY) pass on no definitions,
# and a precompiled header is used only where the definitions match (their
# link lists are complete by the time a test that names them is added). A
# library that passes on a Qt switch of its own (QT_NO_...), or one of ours
# not yet defined (tests/support comes last), adds "QT_SWITCHES": what it
# passes on is not known to match.
function(_orbi_qt_modules target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen)
  set(modules)
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^orbi_" AND NOT TARGET ${item})
      list(APPEND modules QT_SWITCHES)
      continue()
    endif()
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt5::")
      list(APPEND modules ${item})
    else()
      get_target_property(definitions ${item} INTERFACE_COMPILE_DEFINITIONS)
      if(definitions MATCHES "(^|;)QT_")
        list(APPEND modules QT_SWITCHES)
      endif()
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(FILTER links EXCLUDE REGEX "^\\$<LINK_ONLY:")
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

# QtTest and the widget headers take most of a widget test's compile time, so
# the widget tests share precompiled headers, each made once by a small
# program of its own. The compiler uses one only where the Qt macros that its
# headers test (QT_WIDGETS_LIB, QT_GUI_LIB, QT_NETWORK_LIB) are the same, so
# there is one for the widget tests with Qt Network and one for those without.
# The choice waits for the end of the configuration (_orbi_choose_qtest_pch),
# when every library a test links, the test support ones included, is known.
function(_orbi_use_qtest_pch name)
  if(ORBI_TEST_PCH)
    # A deferred call reads its arguments when it runs: the name goes in as text.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _orbi_choose_qtest_pch [[${name}]])")
  endif()
endfunction()

function(_orbi_choose_qtest_pch name)
  _orbi_qt_modules(${name} modules)
  if(NOT "Qt5::Widgets" IN_LIST modules OR "QT_SWITCHES" IN_LIST modules)
    return()
  endif()
  set(owner orbi_qtest_pch_widgets)
  set(owner_modules Qt5::Test Qt5::Widgets)
  if("Qt5::Network" IN_LIST modules)
    string(APPEND owner _network)
    list(APPEND owner_modules Qt5::Network)
  endif()
  if(NOT TARGET ${owner})
    set(source ${PROJECT_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${owner} ${source})
    target_link_libraries(${owner} PRIVATE ${owner_modules})
    _orbi_test_code_optimisation(${owner})
    target_precompile_headers(${owner} PRIVATE
      <QtTest> <QApplication> <QWidget> <QLabel> <QPushButton> <QPainter> <QImage>)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${owner})
  # The moc output of a test is mostly empty: loading the header would cost it
  # more than it saves.
  get_target_property(binary_dir ${name} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${name}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${name}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# A test's own code runs a few times per case: optimising it as fully as the
# code under test would take a third more of the test's compile time and save
# nothing measurable. The libraries it tests keep the build's level; a
# precompiled header is made at the same level as the tests that use it.
function(_orbi_test_code_optimisation target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()

# GoogleTest's headers and the standard library's heaviest take a good part of
# a GoogleTest program's compile time: those programs share one precompiled
# header, made once by a small program of its own. A test whose definitions
# do not match it (a Qt one, say) is compiled from the headers as before.
function(_orbi_use_gtest_pch name)
  if(NOT ORBI_TEST_PCH)
    return()
  endif()
  set(owner orbi_gtest_pch)
  if(NOT TARGET ${owner})
    set(source ${PROJECT_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${owner} ${source})
    target_link_libraries(${owner} PRIVATE GTest::gtest)
    _orbi_test_code_optimisation(${owner})
    target_precompile_headers(${owner} PRIVATE
      <gtest/gtest.h> <regex> <string> <vector> <map> <memory> <functional> <thread> <mutex> <chrono>
      <condition_variable>)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${owner})
endfunction()

function(_orbi_add_test name kind)
  cmake_parse_arguments(ARG "X11;EACH_ROW" "TIMEOUT;TSAN_SUPPRESSIONS" "SOURCES;LIBS;LABELS;ROWS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test's few sources gain nothing from batching, and its test kit may
  # include headers the test's own names would clash with.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  _orbi_test_code_optimisation(${name})
  if(kind STREQUAL "qt")
    target_link_libraries(${name} PRIVATE Qt5::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    _orbi_use_qtest_pch(${name})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    _orbi_use_gtest_pch(${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(tests ${name})
  set(command $<TARGET_FILE:${name}>)
  if(ARG_X11)
    set(command $<TARGET_FILE:orbi_xvfbrun> ${command})
    set(environment "QT_QPA_PLATFORM=xcb")
  else()
    set(environment "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ARG_EACH_ROW)
    # Registered once the program is built, below.
  elseif(ARG_X11)
    add_test(NAME ${name} COMMAND ${command})
  elseif(ARG_ROWS)
    set(tests)
    foreach(row IN LISTS ARG_ROWS)
      add_test(NAME ${name}_${row} COMMAND ${name} --gtest_filter=*/${row})
      list(APPEND tests ${name}_${row})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  # Qt keeps compiled OpenGL shaders in the user's cache folder unless told not to.
  list(APPEND environment "QT_LOGGING_RULES=qt.qpa.*=false" "QT_DISABLE_SHADER_DISK_CACHE=1")
  if(ORBI_TSAN)
    if(NOT ARG_TSAN_SUPPRESSIONS)
      set(ARG_TSAN_SUPPRESSIONS "${ORBI_TSAN_SUPPRESSIONS}")
    endif()
    list(APPEND environment "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=${ARG_TSAN_SUPPRESSIONS}")
  endif()
  if(kind STREQUAL "qt")
    math(EXPR watchdog_ms "${ARG_TIMEOUT} * 950")
    list(APPEND environment "QTEST_FUNCTION_TIMEOUT=${watchdog_ms}")
  endif()
  if(ARG_EACH_ROW)
    _orbi_add_qtest_rows(${name} "${command}" "${environment}" ${ARG_TIMEOUT} "${ARG_LABELS}")
    return()
  endif()
  set_tests_properties(${tests} PROPERTIES
    ENVIRONMENT "${environment}"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Registers the rows of a QtTest program once it is built (EACH_ROW above):
# the build writes them into a file that ctest reads as it starts, as
# GoogleTest's discovery does.
function(_orbi_add_qtest_rows name command environment timeout labels)
  get_target_property(binary_dir ${name} BINARY_DIR)
  set(settings ${binary_dir}/${name}_rows_settings.cmake)
  set(rows ${binary_dir}/${name}_rows.cmake)
  # The command's words, each quoted for the file ctest reads.
  list(TRANSFORM command PREPEND "[=[")
  list(TRANSFORM command APPEND "]=]")
  list(JOIN command " " command)
  file(GENERATE OUTPUT ${settings} CONTENT
"set(NAME [==[${name}]==])
set(COMMAND [==[${command}]==])
set(ENVIRONMENT [==[${environment}]==])
set(TIMEOUT ${timeout})
set(LABELS [==[${labels}]==])
")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D SETTINGS=${settings} -D OUTPUT=${rows}
            -P ${PROJECT_SOURCE_DIR}/cmake/OrbiQtestRows.cmake
    VERBATIM)
  # Until the program is built, one test in its place carries its labels, so
  # that a sanitizer stage knows which target to build.
  set(placeholder "${name}:NOT_BUILT")
  set(include_file ${binary_dir}/${name}_include.cmake)
  file(WRITE ${include_file}
"if(EXISTS [==[${rows}]==])
  include([==[${rows}]==])
else()
  add_test([==[${placeholder}]==] [==[${placeholder}]==])
  set_tests_properties([==[${placeholder}]==] PROPERTIES LABELS [==[${labels}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(orbi_add_qtest name)
  _orbi_add_test(${name} qt ${ARGN})
endfunction()

function(orbi_add_gtest name)
  _orbi_add_test(${name} gtest ${ARGN})
endfunction()

#   orbi_test_programs(<test> <DEFINE> <target> [<DEFINE> <target>...])
# Hands a test the paths of the programs it starts, as compile definitions,
# and has those programs built before it.
function(orbi_test_programs test)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs define program)
    target_compile_definitions(${test} PRIVATE ${define}="$<TARGET_FILE:${program}>")
    add_dependencies(${test} ${program})
  endwhile()
endfunction()

function(orbi_add_bench name)
  if(NOT ORBI_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # Outside "all", so that the tests never wait for them: the target
  # orbi_benchmarks builds them all (scripts/bench.sh, and CI after the tests).
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ORBI_BENCHMARKS ${name})
endfunction()

# The sanitizer settings of every fuzz target, under ctest and by hand (the
# README shows the libFuzzer command line). LeakSanitizer reads the leaks
# inside Qt and the system libraries from one file, and unwinds slowly at
# each allocation: Qt is built without frame pointers, so the fast unwinder
# stops at Qt's first frame, before the function a suppression names, and a
# known Qt leak would fail whichever target an input leads there. The
# undefined-behaviour checker prints the stack where it stopped. Builds
# without the sanitizers read none of this.
set(ORBI_FUZZ_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1"
  "UBSAN_OPTIONS=print_stacktrace=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:fast_unwind_on_malloc=0")
# The slow unwinding costs up to eight times the run; a target whose program
# never calls Qt's JSON reader (the leak that needs it) goes without.
set(ORBI_FUZZ_ENVIRONMENT_FAST_UNWIND ${ORBI_FUZZ_ENVIRONMENT})
list(TRANSFORM ORBI_FUZZ_ENVIRONMENT_FAST_UNWIND REPLACE "fast_unwind_on_malloc=0" "fast_unwind_on_malloc=1")

#   orbi_add_fuzz(<name> SOURCES <files...> LIBS <targets...> [SEEDS <dirs...>] [RUNS <n>] [TIMEOUT <s>]
#                 [NO_QT_JSON])
# A fuzz target defines LLVMFuzzerTestOneInput. It is linked with a small driver
# that feeds it the seed files and then a bounded number of seeded mutations, so
# it runs as an ordinary test with any compiler (and again under the sanitizers
# in CI). Built with clang and -DORBI_LIBFUZZER=ON it is a libFuzzer binary
# instead, and its test runs libFuzzer for the same number of runs, starting
# from the seeds, with what it finds kept in <name>_corpus beside it (libFuzzer
# writes into the first folder it is given, never into the seeds). NO_QT_JSON
# says that nothing the target links calls QJsonDocument::fromJson, so that
# its leak checks can unwind fast.
function(orbi_add_fuzz name)
  cmake_parse_arguments(ARG "NO_QT_JSON" "RUNS;TIMEOUT" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(ORBI_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${name} COMMAND ${name} -runs=${ARG_RUNS} ${corpus} ${ARG_SEEDS})
  else()
    target_link_libraries(${name} PRIVATE orbi_fuzzdriver)
    add_test(NAME ${name} COMMAND ${name} --runs=${ARG_RUNS} ${ARG_SEEDS})
  endif()
  set(environment ${ORBI_FUZZ_ENVIRONMENT})
  if(ARG_NO_QT_JSON)
    set(environment ${ORBI_FUZZ_ENVIRONMENT_FAST_UNWIND})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${environment}"
    LABELS fuzz
    TIMEOUT ${ARG_TIMEOUT})
endfunction()
