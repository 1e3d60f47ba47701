# zelka_add_module_library(<name> SOURCES <files...> [LIBS <targets...>] [INCLUDES <dirs...>])
# A static library that is linked whole into libzelka_vistrel_extension.so.
# A library whose folders hold no sources yet gets an empty unit, so every
# target exists while a subsystem lands folder by folder.
function(zelka_add_module_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
    file(WRITE ${ARG_SOURCES} "// ${name} has no sources yet\n")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  set_property(GLOBAL APPEND PROPERTY ZELKA_MODULE_LIBRARIES ${name})
endfunction()

# zelka_glob(<out-var> <patterns...>): sources of a folder, re-globbed on every build.
function(zelka_glob out)
  file(GLOB found CONFIGURE_DEPENDS ${ARGN})
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(ZELKA_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tools/lsan.supp)

# zelka_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DEFINES <defs...>])
# One GoogleTest program; its cases are listed at test time, so programs that need
# a display are only run under xvfb.
function(zelka_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # Programs that can reach GL keep the driver mapped for the leak check.
  set(gl_libs vp_interface vp_gl vp_effects vp_facade zelka_extension zelka_vistrel_extension)
  foreach(lib ${ARG_LIBS})
    if(lib IN_LIST gl_libs)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gl_driver_pin.cpp)
      target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
      break()
    endif()
  endforeach()
  # Programs that draw get the shared GL test fixture (tests/support/gl_test_fixture.h).
  set(draw_libs vp_gl vp_effects vp_facade zelka_extension)
  foreach(lib ${ARG_LIBS})
    if(lib IN_LIST draw_libs)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gl_test_fixture.cpp)
      target_link_libraries(${name} PRIVATE vp_gl PNG::PNG)
      break()
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_compile_definitions(${name} PRIVATE ZELKA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZELKA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/test_output/${name}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${ZELKA_LSAN_SUPPRESSIONS}:print_suppressions=0")
endfunction()

# zelka_add_export_test(<name> SOURCES <files...> [LIBS <targets...>] [DEFINES <defs...>])
# A test of the shared object the host loads, opened with dlopen from
# ZELKA_EXTENSION_PATH as the host opens it (tests/support/exported_engine.h).
# It reaches GL only through that object, so it asks for the driver pin itself.
function(zelka_add_export_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  zelka_add_test(${name}
    SOURCES ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/gl_driver_pin.cpp
    LIBS ${CMAKE_DL_LIBS} ${ARG_LIBS}
    DEFINES ZELKA_EXTENSION_PATH="$<TARGET_FILE:zelka_vistrel_extension>" ${ARG_DEFINES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/libVideoProcess/include)
  add_dependencies(${name} zelka_vistrel_extension)
endfunction()

# zelka_add_bench(<name> SOURCES <files...> [LIBS <targets...>] [DEFINES <defs...>])
function(zelka_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  # Header-only helpers every benchmark may use (bench/support/fma_peak.h).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
  # Programs that draw get the GL benchmark helpers (bench/support/gl_bench_support.h).
  set(draw_libs vp_gl vp_effects vp_facade zelka_extension)
  foreach(lib ${ARG_LIBS})
    if(lib IN_LIST draw_libs)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support/gl_bench_support.cpp)
      target_link_libraries(${name} PRIVATE vp_gl)
      target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support ${CMAKE_SOURCE_DIR}/tests/support)
      break()
    endif()
  endforeach()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  # A smoke run: every case once, briefly, so a benchmark that crashes fails;
  # its figures are not checked.
  if(ZELKA_BENCH_SMOKE)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.01 --benchmark_repetitions=1)
    set_tests_properties(${name} PROPERTIES LABELS benchmark)
  endif()
endfunction()

# The inference runtime is one set of sources compiled into two namespaces.
set(ZELKA_AI_BUILD1_DEFINES ZAI_NS=ZELKA_AI ZAI_BUILD=1)
set(ZELKA_AI_BUILD2_DEFINES ZAI_NS=tervisk_release_1_2_0_a ZAI_BUILD=2)

# zelka_ai_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# Builds the same test sources once against each runtime build: <name>_1 and <name>_2.
function(zelka_ai_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  zelka_add_test(${name}_1 SOURCES ${ARG_SOURCES} LIBS zelka_ai_1 ${ARG_LIBS} DEFINES ${ZELKA_AI_BUILD1_DEFINES})
  zelka_add_test(${name}_2 SOURCES ${ARG_SOURCES} LIBS zelka_ai_2 ${ARG_LIBS} DEFINES ${ZELKA_AI_BUILD2_DEFINES})
endfunction()

# zelka_ai_add_bench(<name> SOURCES <files...>): one benchmark program per runtime build.
function(zelka_ai_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  zelka_add_bench(${name}_1 SOURCES ${ARG_SOURCES} LIBS zelka_ai_1 ${ARG_LIBS} DEFINES ${ZELKA_AI_BUILD1_DEFINES})
  zelka_add_bench(${name}_2 SOURCES ${ARG_SOURCES} LIBS zelka_ai_2 ${ARG_LIBS} DEFINES ${ZELKA_AI_BUILD2_DEFINES})
endfunction()

# zelka_add_subfolders([EXCLUDE <folders...>]): adds every immediate sub-folder of
# the current source folder that has a CMakeLists.txt, except those named.
# A macro: folders added from inside a function lose their tests.
macro(zelka_add_subfolders)
  cmake_parse_arguments(zelka_subfolders "" "" "EXCLUDE" ${ARGN})
  file(GLOB zelka_children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT zelka_children)
  foreach(zelka_child ${zelka_children})
    get_filename_component(zelka_child_name ${zelka_child} NAME)
    if(zelka_child_name IN_LIST zelka_subfolders_EXCLUDE)
      continue()
    endif()
    if(IS_DIRECTORY ${zelka_child} AND EXISTS ${zelka_child}/CMakeLists.txt)
      add_subdirectory(${zelka_child})
    endif()
  endforeach()
endmacro()
