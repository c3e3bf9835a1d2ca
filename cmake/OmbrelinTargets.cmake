# Shared settings and helper functions for every library, test, fuzz target and benchmark.

set(OMBRELIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wimplicit-fallthrough -Werror)

# GCC 12 at -O3 reports overlapping copies (-Wrestrict) inside std::string wherever it inlines a
# concatenation such as "x" + std::to_string(n), a known false positive of that compiler. The
# idiom is everywhere, so GCC 12 drops that one warning in Release builds only: the other build
# types keep it, as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND OMBRELIN_WARNINGS $<$<CONFIG:Release>:-Wno-restrict>)
endif()

if(OMBRELIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OMBRELIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The coverage-guided fuzz build: clang with its own C++ library, so that libFuzzer (which g++
# lacks) can drive the targets. Only C libraries and header-only C++ libraries link into it; the
# libraries under the fuzz targets are instrumented, the fuzz targets link libFuzzer's main.
if(OMBRELIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OMBRELIN_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer $<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
  add_link_options(-fsanitize=address,undefined -stdlib=libc++)
endif()

# Every library of ours, without tests, fuzz targets or benchmarks (`--target ombrelin_libraries`).
add_custom_target(ombrelin_libraries)

# ombrelin_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A library of ours: public headers in include/, sources in src/, warnings as errors.
function(ombrelin_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_dependencies(ombrelin_libraries ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${OMBRELIN_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Test, benchmark and fuzz-replay programs carry line tables only where the build has debug
# information (-g1): enough for backtraces, sanitizer reports and a debugger's stepping, at about
# two thirds of the compile time of full information, and they are most of what a build compiles.
# The libraries and the app keep the build type's own.
function(ombrelin_line_tables_only target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  endif()
endfunction()

# ombrelin_test_fixture(<target> SOURCES ... DEPS ...)
# Support code that the test programs of several libraries share, compiled once per build and
# linked into each program that lists it among its DEPS (with the fixtures it builds on).
function(ombrelin_test_fixture target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE ${OMBRELIN_WARNINGS})
  ombrelin_line_tables_only(${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
endfunction()

# ombrelin_test(<target> LABELS ... SOURCES ... DEPS ... [ENVIRONMENT ...] [TIMEOUT s] [RESOURCE_LOCK ...]
#               [COST n])
# One GoogleTest executable; every test case becomes a ctest test carrying the labels. COST ranks
# a long test among the first that ctest starts, so that it does not run alone at the end.
function(ombrelin_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;DEPS;LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  if(OMBRELIN_FUZZ)
    # GoogleTest from Debian is built for the other C++ library: the fuzz build has no tests.
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${OMBRELIN_WARNINGS})
  ombrelin_line_tables_only(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if("threads" IN_LIST ARG_LABELS)
    # The ThreadSanitizer build compiles these through the target ombrelin_thread_tests.
    if(NOT TARGET ombrelin_thread_tests)
      add_custom_target(ombrelin_thread_tests)
    endif()
    add_dependencies(ombrelin_thread_tests ${target})
  endif()
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    # gtest_discover_tests cannot carry a list-valued property through to the discovered tests,
    # so an executable with several labels runs as one ctest test.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
      set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${target} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    if(ARG_COST)
      set_tests_properties(${target} PROPERTIES COST ${ARG_COST})
    endif()
    return()
  endif()
  set(props LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    list(APPEND props COST ${ARG_COST})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# ombrelin_fuzz(<name> SOURCE <file> DEPS ... LABELS ...)
# A fuzz target `fuzz/<name>.cpp` defining LLVMFuzzerTestOneInput. In the normal and sanitizer
# builds it is linked with our replay driver and ctest replays its seed corpus
# `fuzz/corpus/<name>/`; in the fuzz build (OMBRELIN_FUZZ) it is linked with libFuzzer, which
# `./dev fuzz <name>` runs.
function(ombrelin_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS;LABELS" ${ARGN})
  set(target fuzz_${name})
  if(OMBRELIN_FUZZ)
    add_executable(${target} ${ARG_SOURCE})
    # Debian builds libFuzzer itself against libstdc++; its C++ stays inside it (the only call
    # across is LLVMFuzzerTestOneInput), so that library links beside libc++ (passed to the linker
    # directly: clang would turn a plain -lstdc++ into its own library).
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE -Wl,-lstdc++)
  else()
    add_executable(${target} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    ombrelin_line_tables_only(${target})
  endif()
  target_compile_options(${target} PRIVATE ${OMBRELIN_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(OMBRELIN_FUZZ)
    return()
  endif()
  add_test(NAME fuzz.${name} COMMAND ${target} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;${ARG_LABELS}" TIMEOUT 300)
endfunction()

# ombrelin_bench(<target> SOURCES ... DEPS ...): a Google Benchmark program, never run by ctest.
function(ombrelin_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT OMBRELIN_BENCH OR OMBRELIN_FUZZ)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${OMBRELIN_WARNINGS})
  ombrelin_line_tables_only(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# A benchmark written as a Node script: build/bench/<name> runs it with the given environment
# (NAME=value entries, generator expressions allowed).
function(ombrelin_node_bench name script)
  cmake_parse_arguments(ARG "" "" "ENV" ${ARGN})
  if(NOT OMBRELIN_BENCH)
    return()
  endif()
  list(JOIN ARG_ENV " " environment)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/bench/${name}
    CONTENT "#!/bin/sh
${environment} exec '${NODE_EXECUTABLE}' '${script}' \"$@\"
"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
