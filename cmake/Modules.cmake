# Helpers every module's CMakeLists.txt uses, so warnings, sanitizers and
# test registration are decided in one place.

add_library(nvk_warnings INTERFACE)
target_compile_options(nvk_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Werror
  # GCC 12 reports a false mismatched new/delete on coroutine frames.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

if(NVK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# nvk_library(<target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A module library with its public headers under include/.
function(nvk_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE nvk_warnings ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# nvk_test(<target> SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT ...])
# A GoogleTest binary registered with CTest. Tests are discovered when
# CTest runs, so binaries that need a display or a sanitizer runtime do not
# run at build time.
function(nvk_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main nvk_warnings)
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(props)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# nvk_benchmark(<target> SOURCES ... [DEPS ...])
# Built with the project, never run by the tests.
function(nvk_benchmark target)
  if(NOT NVK_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark nvk_warnings)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# nvk_fuzz_target(<name> SOURCES ... CORPUS <dir> [REPLAY_DEPS ...]
#                 [FUZZ_SOURCES ...] [FUZZ_INCLUDES ...] [FUZZ_DEPS ...])
# Every build replays the saved corpus through the fuzz entry point as a
# test (<name>_replay). With NVK_BUILD_FUZZERS under clang, <name> is also a
# libFuzzer binary; FUZZ_SOURCES are compiled into it so they carry coverage.
function(nvk_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;REPLAY_DEPS;FUZZ_SOURCES;FUZZ_INCLUDES;FUZZ_DEPS" ${ARGN})
  add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tools/fuzz/ReplayCorpus.cpp)
  target_link_libraries(${name}_replay PRIVATE ${ARG_REPLAY_DEPS} nvk_warnings)
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${ARG_CORPUS})
  if(NVK_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name} ${ARG_SOURCES} ${ARG_FUZZ_SOURCES})
    target_include_directories(${name} PRIVATE ${ARG_FUZZ_INCLUDES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_FUZZ_DEPS} nvk_warnings)
  endif()
endfunction()
