# Fails when LIBRARY exports a symbol other than a member of the Dermalux
# class or an instance of a standard library template: the kernels and
# helpers inside are the library's own business.
#   cmake -DNM=<nm> -DLIBRARY=<file> -P exportedsymbols.cmake
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(internal "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  if(name STREQUAL "" OR name MATCHES "^Dermalux::" OR name MATCHES "^([a-z ]+ )?(std|__gnu_cxx)::")
    continue()
  endif()
  string(APPEND internal "\n  ${name}")
endforeach()
if(internal)
  message(FATAL_ERROR "${LIBRARY} exports internal symbols:${internal}")
endif()
