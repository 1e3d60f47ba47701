# cmake -DREADELF=<readelf> -DLIBRARY=<shared object> -P check_exports.cmake
# The shared object the host loads defines only the engine factory in its
# dynamic symbol table, and it is marked never to unload.
execute_process(COMMAND ${READELF} --dyn-syms -W ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(defined)
foreach(line ${lines})
  # Num: Value Size Type Bind Vis Ndx Name; imports have Ndx UND.
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +([A-Z_]+) +[A-Z_]+ +([A-Z0-9]+) +([^ ]+)")
    if(NOT CMAKE_MATCH_2 STREQUAL "UND")
      list(APPEND defined "${CMAKE_MATCH_3} ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(NOT defined STREQUAL "createVideoProcessEngine GLOBAL")
  message(FATAL_ERROR "exported: ${defined}\nexpected: createVideoProcessEngine GLOBAL")
endif()
execute_process(COMMAND ${READELF} -d -W ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "FLAGS_1[^\n]*NODELETE")
  message(FATAL_ERROR "${LIBRARY} lacks the never-unload flag")
endif()
