# cmake -D PROGRAM=<QtTest program> -D SETTINGS=<file> -D OUTPUT=<file> -P OrbiQtestRows.cmake
# Writes into OUTPUT one ctest test for each function of the program and for
# each data row of a function that has rows, as the program lists them
# (-datatags): <name>:<function>[:<row>], running that row alone. SETTINGS
# gives NAME, COMMAND (the program's command line, each word quoted),
# ENVIRONMENT, TIMEOUT and LABELS.
include(${SETTINGS})

# Listing runs no test, but a program built with the sanitizers would still
# report the libraries' leaks at its end. QtTest ends a listing with exit(),
# so the test object's temporary folders are never removed: they go into a
# folder of the listing's own, removed here.
set(scratch ${OUTPUT}.tmp)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                        TMPDIR=${scratch} ${PROGRAM} -datatags
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
file(REMOVE_RECURSE ${scratch})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -datatags failed (${status}): ${errors}")
endif()

set(tests "")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
foreach(line IN LISTS lines)
  # "<class> <function>" or "<class> <function> <row>"; a row's name may hold spaces.
  if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.+))?$")
    message(FATAL_ERROR "${PROGRAM} -datatags gave an unknown line: ${line}")
  endif()
  set(selector "${CMAKE_MATCH_1}")
  if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
    string(APPEND selector ":${CMAKE_MATCH_3}")
  endif()
  set(test "${NAME}:${selector}")
  string(APPEND tests "add_test([==[${test}]==] ${COMMAND} [==[${selector}]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES ENVIRONMENT [==[${ENVIRONMENT}]==] TIMEOUT ${TIMEOUT})\n")
  if(NOT "${LABELS}" STREQUAL "")
    string(APPEND tests "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${LABELS}]==])\n")
  endif()
endforeach()
if(tests STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -datatags listed no test")
endif()
file(WRITE ${OUTPUT} "${tests}")
