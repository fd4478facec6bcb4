# Common compile options and the quorvi_library() helper used by every folder.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)

# Includes name files from the project's root ("app/common/status.h"), in the
# tree and below include/quorvi/ once installed. The warnings and _GNU_SOURCE
# are the project's own and do not pass to installed consumers.
add_library(quorvi_options INTERFACE)
target_include_directories(quorvi_options INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${QUORVI_INCLUDE_DIR}>)
target_compile_options(quorvi_options INTERFACE $<BUILD_INTERFACE:-Wall -Wextra>)
target_compile_definitions(quorvi_options INTERFACE $<BUILD_INTERFACE:_GNU_SOURCE>)
# libbson declares bson_t 128-byte aligned but allocates it, like every
# caller, with malloc's alignment; clang warns at each call with such a
# pointer, gcc does not.
target_compile_options(quorvi_options INTERFACE
  $<BUILD_INTERFACE:$<$<CXX_COMPILER_ID:Clang>:-Wno-align-mismatch>>)

# The fuzzing build (clang only): every library is instrumented for libFuzzer
# and built with AddressSanitizer and UndefinedBehaviorSanitizer; each
# *_fuzz.cc becomes a libFuzzer program. The target quorvi_fuzzers builds
# them all and fuzzers.txt in the build folder lists them with their corpus.
if(QUORVI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVI_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  # libbson declares bson_t 128-byte aligned; clang warns of every pointer
  # to one it cannot prove so, though libbson allocates them that way.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g -Wno-align-mismatch)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(quorvi_fuzzers)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
endif()

if(QUORVI_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(-fsanitize=address,undefined)
endif()

if(QUORVI_TSAN)
  if(QUORVI_SANITIZE)
    message(FATAL_ERROR "QUORVI_TSAN and QUORVI_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Tests that start one of the project's programs run it under the cross
# build's emulator: QUORVI_EMULATOR holds its command words ("" natively).
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " QUORVI_EMULATOR)
add_library(quorvi_test_env INTERFACE)
target_compile_definitions(quorvi_test_env INTERFACE QUORVI_EMULATOR="${QUORVI_EMULATOR}")
# The test helpers of testing/: their temporary directory is qstd's.
target_link_libraries(quorvi_test_env INTERFACE qstd)

# quorvi_library(NAME [SOURCES file.cc ...] [HEADERS file.h ...] [DEPS ...]
#                [TEST_DEPS ...] [BENCH_DEPS ...] [EXCLUDE file.cc ...]
#                [SHM_TESTS stem ...] [THREAD_TESTS stem ...])
#
# Builds a static library from every *.cc of the current folder, except tests
# (*_test.cc), benchmarks (*_bench.cc) and the EXCLUDEd files; with SOURCES
# or HEADERS, from the named files only, for folders that hold more than one
# library. A library without sources is header-only. Each *_test.cc becomes a
# GoogleTest program registered with CTest and each *_bench.cc a Google
# Benchmark program (built, never run by the tests), linked with BENCH_DEPS as
# well; with SOURCES or HEADERS only those whose stem starts with the stem of
# one of the named files.
# EXCLUDE takes out sources, tests, benchmarks and headers by file name.
# The library is installed with its public headers (the named or all *.h of
# the folder, except the EXCLUDEd ones and test and benchmark helpers, whose
# names hold "test" or "bench"); the libraries of tools/ are the programs' own and stay uninstalled
# unless an installed library links them.
# Each *_fuzz.cc is a libFuzzer entry point (LLVMFuzzerTestOneInput) with its
# corpus, seeds and every input that ever found a fault, in corpus/<stem>/.
# The fuzzing build (QUORVI_FUZZ) makes it a libFuzzer program and builds no
# tests; every other build makes it a GoogleTest program that feeds the
# corpus through the same entry point (testing/fuzz_replay.cc), registered
# with CTest.
# Tests see QUORVI_TESTDATA_DIR (the folder's testdata/) as a compile definition.
# SHM_TESTS name tests that use System V shared memory from the process-wide
# start key; CTest never runs two of them at once.
# THREAD_TESTS name tests that run threads (their own, a simulated unit's or
# a pseudo-terminal peer's); they carry the CTest label "threads", the set
# the ThreadSanitizer build (QUORVI_TSAN) builds and runs; it leaves the
# other tests out.
function(quorvi_library name)
  cmake_parse_arguments(Q "" ""
    "SOURCES;HEADERS;DEPS;TEST_DEPS;BENCH_DEPS;EXCLUDE;SHM_TESTS;THREAD_TESTS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  file(GLOB benches CONFIGURE_DEPENDS ${dir}/*_bench.cc)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cc)
  if(DEFINED Q_SOURCES OR DEFINED Q_HEADERS)
    set(srcs "")
    set(headers "")
    set(stems "")
    foreach(f IN LISTS Q_SOURCES Q_HEADERS)
      get_filename_component(stem ${f} NAME_WE)
      list(APPEND stems ${stem})
      if(f MATCHES "\\.cc$")
        list(APPEND srcs ${dir}/${f})
        if(EXISTS ${dir}/${stem}.h)
          list(APPEND headers ${dir}/${stem}.h)
        endif()
      else()
        list(APPEND headers ${dir}/${f})
      endif()
    endforeach()
    foreach(kind IN ITEMS tests benches fuzzers)
      set(kept "")
      foreach(f IN LISTS ${kind})
        get_filename_component(stem ${f} NAME_WE)
        string(REGEX REPLACE "_(test|bench|fuzz)$" "" stem ${stem})
        if(stem IN_LIST stems)
          list(APPEND kept ${f})
        endif()
      endforeach()
      set(${kind} ${kept})
    endforeach()
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cc)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(FILTER headers EXCLUDE REGEX "(test|bench)[^/]*\\.h$")
    foreach(f IN LISTS tests benches fuzzers)
      list(REMOVE_ITEM srcs ${f})
    endforeach()
    foreach(f IN LISTS Q_EXCLUDE)
      list(REMOVE_ITEM srcs ${dir}/${f})
      list(REMOVE_ITEM headers ${dir}/${f})
      list(REMOVE_ITEM tests ${dir}/${f})
      list(REMOVE_ITEM benches ${dir}/${f})
    endforeach()
  endif()

  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC quorvi_options ${Q_DEPS})
    # Installed beside other libraries: a name of the project's own.
    set_target_properties(${name} PROPERTIES OUTPUT_NAME quorvi_${name})
  else()
    # Header-only.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE quorvi_options ${Q_DEPS})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  quorvi_register_library(${name} "${rel}" "${headers}" "${Q_DEPS}")

  foreach(f IN LISTS fuzzers)
    get_filename_component(stem ${f} NAME_WE)
    set(corpus ${dir}/corpus/${stem})
    if(QUORVI_FUZZ)
      set(exe ${name}_${stem})
      add_executable(${exe} ${f})
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      add_dependencies(quorvi_fuzzers ${exe})
      file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
        "${exe} ${CMAKE_CURRENT_BINARY_DIR}/${exe} ${corpus}\n")
    elseif(BUILD_TESTING AND NOT QUORVI_TSAN)
      set(exe ${name}_${stem}_replay)
      add_executable(${exe} ${f} ${PROJECT_SOURCE_DIR}/testing/fuzz_replay.cc)
      target_link_libraries(${exe} PRIVATE GTest::gtest_main)
      target_compile_definitions(${exe} PRIVATE QUORVI_FUZZ_CORPUS="${corpus}")
      add_test(NAME ${name}.${stem} COMMAND ${exe}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    else()
      continue()
    endif()
    target_link_libraries(${exe} PRIVATE ${name} ${Q_TEST_DEPS} quorvi_test_env Threads::Threads)
    target_compile_definitions(${exe} PRIVATE QUORVI_TESTDATA_DIR="${dir}/testdata")
  endforeach()

  # The fuzzing build makes only the libraries, programs and fuzz programs.
  if(QUORVI_FUZZ OR NOT BUILD_TESTING)
    return()
  endif()

  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    if(QUORVI_TSAN AND NOT stem IN_LIST Q_THREAD_TESTS)
      continue()
    endif()
    set(exe ${name}_${stem})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${name} ${Q_TEST_DEPS}
      quorvi_test_env GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${exe} PRIVATE
      QUORVI_TESTDATA_DIR="${dir}/testdata")
    add_test(NAME ${name}.${stem} COMMAND ${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(stem IN_LIST Q_SHM_TESTS)
      set_tests_properties(${name}.${stem} PROPERTIES RESOURCE_LOCK sysv_shm)
    endif()
    if(stem IN_LIST Q_THREAD_TESTS)
      set_property(TEST ${name}.${stem} APPEND PROPERTY LABELS threads)
    endif()
  endforeach()

  if(benchmark_FOUND AND NOT CMAKE_CROSSCOMPILING)
    foreach(b IN LISTS benches)
      get_filename_component(stem ${b} NAME_WE)
      add_executable(${name}_${stem} ${b})
      target_link_libraries(${name}_${stem} PRIVATE ${name} ${Q_TEST_DEPS} ${Q_BENCH_DEPS}
        quorvi_test_env benchmark::benchmark_main)
      target_compile_definitions(${name}_${stem} PRIVATE
        QUORVI_TESTDATA_DIR="${dir}/testdata")
    endforeach()
  endif()
endfunction()
