# Common compile options and the quorvi_library() helper used by every folder.

add_library(quorvi_options INTERFACE)
target_include_directories(quorvi_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(quorvi_options INTERFACE -Wall -Wextra)
target_compile_definitions(quorvi_options INTERFACE _GNU_SOURCE)

if(QUORVI_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# Tests that start one of the project's programs run it under the cross
# build's emulator: QUORVI_EMULATOR holds its command words ("" natively).
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " QUORVI_EMULATOR)
add_library(quorvi_test_env INTERFACE)
target_compile_definitions(quorvi_test_env INTERFACE QUORVI_EMULATOR="${QUORVI_EMULATOR}")

# quorvi_library(NAME [DEPS ...] [TEST_DEPS ...] [EXCLUDE file.cc ...]
#                [SHM_TESTS stem ...])
#
# Builds a static library from every *.cc of the current folder, except tests
# (*_test.cc), benchmarks (*_bench.cc) and the EXCLUDEd files (which may also
# name tests and benchmarks to leave out). Each *_test.cc
# becomes a GoogleTest program registered with CTest; each *_bench.cc becomes a
# Google Benchmark program (built, never run by the tests).
# Tests see QUORVI_TESTDATA_DIR (the folder's testdata/) as a compile definition.
# SHM_TESTS name tests that use System V shared memory from the process-wide
# start key; CTest never runs two of them at once.
function(quorvi_library name)
  cmake_parse_arguments(Q "" "" "DEPS;TEST_DEPS;EXCLUDE;SHM_TESTS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cc)
  set(srcs ${all})
  foreach(f IN LISTS tests benches)
    list(REMOVE_ITEM srcs ${f})
  endforeach()
  foreach(f IN LISTS Q_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(REMOVE_ITEM benches ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()

  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC quorvi_options ${Q_DEPS})
  else()
    # Header-only so far.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE quorvi_options ${Q_DEPS})
  endif()

  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    set(exe ${name}_${stem})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${name} ${Q_TEST_DEPS}
      quorvi_test_env GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${exe} PRIVATE
      QUORVI_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    add_test(NAME ${name}.${stem} COMMAND ${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(stem IN_LIST Q_SHM_TESTS)
      set_tests_properties(${name}.${stem} PROPERTIES RESOURCE_LOCK sysv_shm)
    endif()
  endforeach()

  if(benchmark_FOUND AND NOT CMAKE_CROSSCOMPILING)
    foreach(b IN LISTS benches)
      get_filename_component(stem ${b} NAME_WE)
      add_executable(${name}_${stem} ${b})
      target_link_libraries(${name}_${stem} PRIVATE ${name} ${Q_TEST_DEPS}
        benchmark::benchmark_main)
      target_compile_definitions(${name}_${stem} PRIVATE
        QUORVI_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    endforeach()
  endif()
endfunction()
