# tessaro_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS slow ...])
# One GoogleTest program; each of its tests becomes a ctest entry.
function(tessaro_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels quick)
  endif()
  # Slow tests run real-time audio through a sound server, an X server or
  # gigabytes of disk: each runs alone, so that the rest of the suite cannot
  # starve its real-time processes of the processor.
  set(serial FALSE)
  if("slow" IN_LIST labels)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 900 RUN_SERIAL ${serial})
endfunction()

# tessaro_add_bench(NAME name SOURCES a.cpp ... LIBS lib ...)
# A Google Benchmark program, run by `make bench`.
function(tessaro_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY TESSARO_BENCHES ${B_NAME})
endfunction()

# tessaro_add_measure(NAME name SOURCES a.cpp ... LIBS lib ...)
# A measurement program that prints a table (not a Google Benchmark), run by `make measure`.
function(tessaro_add_measure)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# tessaro_hamlib_leak_suppressions(target)
# For a program that can reach hamlib: the leak checker passes over the
# library's own leaks (and only those).
function(tessaro_hamlib_leak_suppressions target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/station/hamlib_leak_suppressions.cpp)
endfunction()
