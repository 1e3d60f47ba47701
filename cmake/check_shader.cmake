# cmake -DVALIDATOR=<glslangValidator> -DSHADER=<file> -DSTAMP=<file> -P check_shader.cmake
# Our shaders target GLSL 130: the version line must say so before the compiler checks the rest.
file(STRINGS ${SHADER} first LIMIT_COUNT 1)
if(NOT first STREQUAL "#version 130")
  message(FATAL_ERROR "${SHADER}: the first line must be \"#version 130\", found \"${first}\"")
endif()
execute_process(COMMAND ${VALIDATOR} ${SHADER} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SHADER} does not compile as GLSL 130:\n${out}")
endif()
get_filename_component(dir ${STAMP} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(TOUCH ${STAMP})
