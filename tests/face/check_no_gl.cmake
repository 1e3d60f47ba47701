# cmake -DREADELF=<readelf> -DBINARY=<program> -P check_no_gl.cmake
# The face geometry runs without a GL driver or a window system: the program
# that tests it loads none of their libraries.
execute_process(COMMAND ${READELF} -d -W ${BINARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
foreach(line ${needed})
  if(line MATCHES "lib(epoxy|glfw|GL|GLX|EGL|OpenGL|X11|xcb|wayland)[^a-z]")
    message(FATAL_ERROR "${BINARY} loads a GL or window-system library: ${line}")
  endif()
endforeach()
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries read from ${BINARY}")
endif()
