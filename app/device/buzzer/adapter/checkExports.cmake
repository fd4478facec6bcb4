# Checks the dynamic symbol table of the buzzer module (cmake -P).
# Inputs: NM, READELF, MODULE.
set(expected CreateBuzzerDevice DestroyBuzzerDevice PluginDisplayName PluginInit)

execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}: ${rc}")
endif()
set(names "")
string(REPLACE "\n" ";" lines "${defined}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "defined dynamic symbols: '${names}', expected '${expected}'")
endif()

execute_process(COMMAND ${NM} -D --undefined-only ${MODULE}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT undefined MATCHES "RegisterDevice")
  message(FATAL_ERROR "RegisterDevice is not left to the host:\n${undefined}")
endif()

execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
foreach(lib libglog libbson)
  if(NOT dynamic MATCHES "NEEDED[^\n]*${lib}")
    message(FATAL_ERROR "${lib} is not linked as a shared library:\n${dynamic}")
  endif()
endforeach()
