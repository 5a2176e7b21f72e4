# One-line helpers for tests and benchmarks.
#
#   orbi_add_qtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>] [X11]
#                  [TSAN_SUPPRESSIONS <file>])
#   orbi_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>] [X11]
#                  [TSAN_SUPPRESSIONS <file>])
#   orbi_add_bench(<name> SOURCES <files...> LIBS <targets...>)
#
# Tests run headless: QT_QPA_PLATFORM=offscreen is set for every test here.
# X11 runs the test instead on an X server of its own (Xvfb, through
# orbi_xvfbrun) with QT_QPA_PLATFORM=xcb, for what the offscreen platform
# cannot do: OpenGL (Mesa draws in software) and real windows.
# CI runs labelled tests again in sanitizer builds: "fuzz" (orbi_add_fuzz sets
# it) under AddressSanitizer and UndefinedBehaviorSanitizer, and "tsan" (give
# it in LABELS to a test that drives several threads at once) under
# ThreadSanitizer, with tests/support/tsan.supp naming reports inside Qt's own code
# (TSAN_SUPPRESSIONS names another file for a test that links no Qt).

function(_orbi_add_test name kind)
  cmake_parse_arguments(ARG "X11" "TIMEOUT;TSAN_SUPPRESSIONS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(kind STREQUAL "qt")
    target_link_libraries(${name} PRIVATE Qt5::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_X11)
    add_test(NAME ${name} COMMAND $<TARGET_FILE:orbi_xvfbrun> $<TARGET_FILE:${name}>)
    set(environment "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(environment "QT_QPA_PLATFORM=offscreen")
  endif()
  # Qt keeps compiled OpenGL shaders in the user's cache folder unless told not to.
  list(APPEND environment "QT_LOGGING_RULES=qt.qpa.*=false" "QT_DISABLE_SHADER_DISK_CACHE=1")
  if(ORBI_TSAN)
    if(NOT ARG_TSAN_SUPPRESSIONS)
      set(ARG_TSAN_SUPPRESSIONS "${ORBI_TSAN_SUPPRESSIONS}")
    endif()
    list(APPEND environment "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=${ARG_TSAN_SUPPRESSIONS}")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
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
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ORBI_BENCHMARKS ${name})
endfunction()

#   orbi_add_fuzz(<name> SOURCES <files...> LIBS <targets...> [SEEDS <dirs or files...>] [RUNS <n>]
#                 [FULL_LEAK_STACKS])
# A fuzz target defines LLVMFuzzerTestOneInput. It is linked with a small driver
# that feeds it the seed files and then a bounded number of seeded mutations, so
# it runs as an ordinary test with any compiler (and again under the sanitizers
# in CI). Built with clang and -DORBI_LIBFUZZER=ON it becomes a libFuzzer binary.
# Leaks inside Qt itself are listed in tests/support/lsan.supp; Qt is built
# without frame pointers, so a target whose input reaches such a leak asks for
# FULL_LEAK_STACKS (slow unwinding, only for that target) to let them match.
function(orbi_add_fuzz name)
  cmake_parse_arguments(ARG "FULL_LEAK_STACKS" "RUNS;TIMEOUT" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ORBI_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_link_libraries(${name} PRIVATE orbi_fuzzdriver)
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(lsan_options "suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  if(ARG_FULL_LEAK_STACKS)
    string(APPEND lsan_options ":fast_unwind_on_malloc=0")
  endif()
  add_test(NAME ${name} COMMAND ${name} --runs=${ARG_RUNS} ${ARG_SEEDS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=${lsan_options}"
    LABELS fuzz
    TIMEOUT ${ARG_TIMEOUT})
endfunction()
