# Helpers every module's CMakeLists.txt uses, so warnings, sanitizers and
# test registration are decided in one place.

add_library(nvk_warnings INTERFACE)
target_compile_options(nvk_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Werror
  # GCC 12 reports a false mismatched new/delete on coroutine frames.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
# CI builds only the sanitizer tree (-Og). GCC 12's flow warnings change with
# what -O2 inlines and are mostly false there, so in the optimised build they
# are printed but do not stop it: an install never fails on a warning CI could
# not see.
if(NOT NVK_SANITIZE AND NOT NVK_SANITIZE_THREAD)
  target_compile_options(nvk_warnings INTERFACE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:RelWithDebInfo,Release>>:-Wno-error=maybe-uninitialized;-Wno-error=array-bounds;-Wno-error=stringop-overflow;-Wno-error=stringop-overread;-Wno-error=restrict>)
endif()

# GCC checks subobject linkage only for types outside the main file; a unity
# source includes every file of its batch, so each file-local type used in a
# template instantiation would be reported though nothing crosses a
# translation unit.
add_library(nvk_unity INTERFACE)
target_compile_options(nvk_unity INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)

# nvk_unity_build(<target> [BATCH <n>])
# Compiles the target's sources a batch at a time: the templates and inline
# functions they share are instantiated and code-generated once per batch
# instead of once per file. BATCH 0 puts every source in one batch.
function(nvk_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT NVK_UNITY_BUILD)
    return()
  endif()
  if("${ARG_BATCH}" STREQUAL "")
    set(ARG_BATCH ${NVK_UNITY_BATCH_SIZE})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  target_link_libraries(${target} PRIVATE nvk_unity)
endfunction()

if(NVK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Same checks, less code to compile (about a third less compile time for
  # coroutine-heavy tests): every memory check is a call into the ASan
  # runtime instead of inline code, and no fake-stack code is emitted for
  # stack-use-after-return, which the runtime leaves off by default.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=asan-instrumentation-with-call-threshold=0 --param=asan-use-after-return=0)
    # Variable-tracking assignments feed only the location lists of local
    # variables, which -g1 never writes; at -Og they were a fifth of every
    # compile. Line tables, all stack traces need, stay.
    add_compile_options(-fno-var-tracking-assignments)
    # GCC puts UBSan's null and alignment checks in one test before every
    # memory access, on top of ASan's own: about a quarter of every library
    # unit's compile time. ASan already stops a null dereference (a SEGV
    # report on the zero page, with its stack), and x86-64 loads misaligned
    # data without fault; the fuzzing build (clang) keeps both checks on the
    # code that reads outside input.
    add_compile_options(-fno-sanitize=null,alignment)
  else()
    add_compile_options("SHELL:-mllvm -asan-instrumentation-with-call-threshold=0" -fsanitize-address-use-after-return=never)
  endif()
  add_link_options(-fsanitize=address,undefined)
  # Sanitized binaries carry about a million pointers in their instrumentation
  # data; as position-independent executables every one is a relocation that
  # each test process applies at start (about 0.1 s a process, and CTest
  # starts one process per test).
  add_link_options(-no-pie)
endif()

if(NVK_SANITIZE_THREAD)
  if(NVK_SANITIZE)
    message(FATAL_ERROR "NVK_SANITIZE_THREAD and NVK_SANITIZE exclude each other")
  endif()
  # GCC warns that ThreadSanitizer does not model atomic_thread_fence, which
  # asio's lock-free parts use; the races it could hide are in asio, not here.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
endif()

# Sanitizer settings built into every sanitized test program.
if(NVK_SANITIZE)
  add_library(nvk_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp)
  # Its dlclose must be in the dynamic symbol table to stand in for libc's.
  target_link_options(nvk_sanitizer_defaults INTERFACE -Wl,--export-dynamic-symbol=dlclose)
endif()

# nvk_library(<target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A module library with its public headers under include/.
function(nvk_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE nvk_warnings ${ARG_PRIVATE_DEPS})
    nvk_unity_build(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Seconds a test may take. A unit test under the sanitizers, on a loaded
# machine, ends well within the first; a window test also waits for the
# display and the window manager. The end-to-end tests set their own.
set(NVK_UNIT_TEST_TIMEOUT 60)
set(NVK_WINDOW_TEST_TIMEOUT 120)

# Window tests click at screen positions and own the pointer and the
# clipboard. With Xvfb each runs on a display of its own, so they run side by
# side, in NVK_WINDOW_TEST_LANES lanes (a window test is the heaviest kind and
# waits on what it draws: more at once only slows each down); without Xvfb
# they take turns on the one display they are given.
find_program(NVK_XVFB Xvfb)
set(NVK_WINDOW_TEST_LANES 2 CACHE STRING "Window tests running at once, each on its own display")
set(NVK_OWN_DISPLAY ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/x-display/run_on_own_display.py)
include(${CMAKE_CURRENT_LIST_DIR}/WindowTestLane.cmake)
if(NVK_XVFB)
  nvk_window_test_resources(${NVK_WINDOW_TEST_LANES})
else()
  nvk_window_test_resources(1)
endif()
# nvk_window_test_launcher(<launcher-var> <lanes-var>): the command a window
# test's CTest entry starts with (may be empty) and how many lanes window
# tests share (nvk_window_test_schedule gives a test its properties).
function(nvk_window_test_launcher out_launcher out_lanes)
  if(NVK_XVFB)
    set(${out_launcher} ${NVK_OWN_DISPLAY} PARENT_SCOPE)
    set(${out_lanes} ${NVK_WINDOW_TEST_LANES} PARENT_SCOPE)
  else()
    set(${out_launcher} "" PARENT_SCOPE)
    set(${out_lanes} 1 PARENT_SCOPE)
  endif()
endfunction()

# nvk_test_code_options(<target>): how test and benchmark code compiles.
function(nvk_test_code_options target)
  # GCC 12 reports moved-from std::variant and std::map members as maybe
  # uninitialised, depending on what it inlines into a test body; test
  # batches inline far more than single files did.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(NVK_SANITIZE)
    # Test code is glue around the libraries, which keep UBSan's dynamic-type
    # (vptr) and pointer-overflow checks. With the null and alignment checks
    # vptr doubles the compile time of template-heavy test code (vptr alone
    # is a fifth of a test batch); unoptimised, every iterator step of test
    # code is pointer arithmetic, and its wrap-around check is most of what
    # UBSan still adds there (up to a seventh of a test batch). Test code
    # reads no outside input, and AddressSanitizer still stops every access
    # out of bounds, every null dereference and every use of freed memory a
    # test makes. Unoptimised, test code compiles about a fifth faster than
    # at the libraries' -Og.
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=alignment,null,vptr,pointer-overflow)
  endif()
endfunction()

# nvk_test(<target> SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT ...]
#          [ISOLATED] [OWN_PROCESS <suite>...] [GL_SUITES <suite>...]
#          [SCALED_SUITES <suite>...])
# A module's GoogleTest binary (one per module: fewer links), registered with
# CTest a few small suites per process (cmake/GTestSuites.cmake;
# NVK_CTEST_PER_TEST=1 makes it one test per process). The tests are listed
# when CTest runs, so binaries that need a display or a sanitizer runtime do
# not run at build time. ISOLATED binaries, whose tests set process-wide
# state that cannot be undone (a crash handler, a shared client), run one test
# per process; OWN_PROCESS names the suites that need a process of their own
# for the same reason (a process-wide service configured once, an environment
# variable read once: the GSettings back-end, the XDG folders, the locale).
# Window tests run without GL, as the installer does
# (tools/x-display/run_on_own_display.py); GL_SUITES are registered a second
# time as "<suite>.gl", with GL where the display offers it; SCALED_SUITES
# (those that drive the pointer or place windows) once more as
# "<suite>.scale2", with GDK_SCALE=2: two device pixels a point.
# Callers guard the test section of their module with NVK_BUILD_TESTS.
function(nvk_test target)
  cmake_parse_arguments(ARG "ISOLATED" "" "SOURCES;DEPS;LABELS;ENVIRONMENT;OWN_PROCESS;GL_SUITES;SCALED_SUITES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main nvk_warnings)
  if(NVK_SANITIZE)
    target_link_libraries(${target} PRIVATE nvk_sanitizer_defaults)
  endif()
  nvk_unity_build(${target} BATCH ${NVK_TEST_UNITY_BATCH_SIZE})
  nvk_test_code_options(${target})
  # A test that hangs is reported by name when its time is up, long before
  # anything else would stop it.
  set(timeout ${NVK_UNIT_TEST_TIMEOUT})
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  set(launcher "")
  set(lanes 0)
  if("gui" IN_LIST ARG_LABELS)
    nvk_window_test_launcher(launcher lanes)
    set(timeout ${NVK_WINDOW_TEST_TIMEOUT})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(NVK_GT_BINARY [==[$<TARGET_FILE:${target}>]==])
set(NVK_GT_LIST [==[$<TARGET_FILE:${target}>.tests.txt]==])
set(NVK_GT_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(NVK_GT_TIMEOUT ${timeout})
set(NVK_GT_PROPS [==[${props}]==])
set(NVK_GT_ISOLATED ${ARG_ISOLATED})
set(NVK_GT_OWN_PROCESS [==[${ARG_OWN_PROCESS}]==])
set(NVK_GT_GL_SUITES [==[${ARG_GL_SUITES}]==])
set(NVK_GT_SCALED_SUITES [==[${ARG_SCALED_SUITES}]==])
set(NVK_GT_LAUNCHER [==[${launcher}]==])
set(NVK_GT_WINDOW_LANES ${lanes})
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# nvk_benchmark(<target> SOURCES ... [DEPS ...] [OWN_MAIN])
# A module's benchmarks: one binary, its files compiled as one unit, so the
# module's headers are parsed once and the binary linked once (one file's
# benchmarks run with --benchmark_filter). The files therefore define no
# file-local name twice, and set up what they share lazily, inside their
# benchmarks, never at static initialisation. Google Benchmark's main runs
# them unless one file brings its own (OWN_MAIN). Built with the project
# (in both builds), never run by the tests.
function(nvk_benchmark target)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  if(NOT NVK_BUILD_BENCHMARKS OR NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark nvk_warnings)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE benchmark::benchmark_main)
  endif()
  nvk_unity_build(${target} BATCH 0)
  # In the sanitizer build a benchmark is only compiled and linked, so that it
  # keeps building; its figures come from the optimised build. Never run
  # there, its own code needs neither checks nor debug information (half the
  # compile time); it still links against the checked libraries.
  if(NVK_SANITIZE)
    nvk_test_code_options(${target})
    target_compile_options(${target} PRIVATE -fno-sanitize=all -g0)
    target_link_libraries(${target} PRIVATE nvk_sanitizer_defaults)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# nvk_fuzz_target(<name> SOURCES ... CORPUS <dir> [REPLAY_DEPS ...] [REPLAY_INCLUDES ...]
#                 [DEFINITIONS ...] [FUZZ_SOURCES ...] [FUZZ_INCLUDES ...] [FUZZ_DEPS ...])
# Every build replays the saved corpus through the fuzz entry point as a
# test (<name>_replay), run by the one replay binary that
# nvk_corpus_replays() makes of every target's SOURCES. With
# NVK_BUILD_FUZZERS under clang, <name> is also a libFuzzer binary;
# FUZZ_SOURCES are compiled into it so they carry coverage. REPLAY_DEPS and
# REPLAY_INCLUDES (folders beyond the deps' own) are pooled for the replay
# binary; DEFINITIONS are given to both builds.
function(nvk_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS"
    "SOURCES;REPLAY_DEPS;REPLAY_INCLUDES;DEFINITIONS;FUZZ_SOURCES;FUZZ_INCLUDES;FUZZ_DEPS" ${ARGN})
  if(NVK_BUILD_TESTS)
    set(sources "")
    foreach(source ${ARG_SOURCES})
      get_filename_component(path ${source} ABSOLUTE)
      list(APPEND sources ${path})
    endforeach()
    set(includes "")
    foreach(dir ${ARG_REPLAY_INCLUDES})
      get_filename_component(path ${dir} ABSOLUTE)
      list(APPEND includes ${path})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY NVK_REPLAY_NAMES ${name})
    set_property(GLOBAL PROPERTY NVK_REPLAY_${name}_SOURCES ${sources})
    set_property(GLOBAL APPEND PROPERTY NVK_REPLAY_DEPS ${ARG_REPLAY_DEPS})
    set_property(GLOBAL APPEND PROPERTY NVK_REPLAY_INCLUDES ${includes})
    set_property(GLOBAL APPEND PROPERTY NVK_REPLAY_DEFINITIONS ${ARG_DEFINITIONS})
    add_test(NAME ${name}_replay COMMAND $<TARGET_FILE:nvk_corpus_replays> ${name} ${ARG_CORPUS})
  endif()
  if(NVK_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name} ${ARG_SOURCES} ${ARG_FUZZ_SOURCES})
    target_include_directories(${name} PRIVATE ${ARG_FUZZ_INCLUDES})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_FUZZ_DEPS} nvk_warnings)
    # scripts/fuzz.sh finds each target's binary and corpus here.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.txt
         CONTENT "$<TARGET_FILE:${name}>\n${ARG_CORPUS}\n")
  endif()
endfunction()

# The fuzz sources share most of what they compile (the standard library,
# the JSON and error headers): one unit of all of them costs about three
# quarters of three units of a third each.
set(NVK_REPLAY_BATCH_SIZE 0 CACHE STRING "Fuzz sources per unit of the corpus replay binary (0: one unit)")

# nvk_corpus_replays()
# Called once, after every module: builds nvk_corpus_replays, the one binary
# that replays any fuzz target's corpus (tools/fuzz/ReplayCorpus.cpp's main
# takes the target's name, then the folders). One link instead of one per
# target, and the fuzz sources compiled a batch at a time: each is included
# by a generated unit with its entry point renamed after its target, so they
# share a binary while the libFuzzer build compiles them unchanged. The
# files of a batch keep their file-local names in a namespace named after
# the file.
function(nvk_corpus_replays)
  if(NOT NVK_BUILD_TESTS)
    return()
  endif()
  get_property(names GLOBAL PROPERTY NVK_REPLAY_NAMES)
  get_property(deps GLOBAL PROPERTY NVK_REPLAY_DEPS)
  get_property(includes GLOBAL PROPERTY NVK_REPLAY_INCLUDES)
  get_property(definitions GLOBAL PROPERTY NVK_REPLAY_DEFINITIONS)
  foreach(list deps includes definitions)
    if(${list})
      list(REMOVE_DUPLICATES ${list})
    endif()
  endforeach()
  set(batch_size ${NVK_REPLAY_BATCH_SIZE})
  if(NOT NVK_UNITY_BUILD)
    set(batch_size 1)
  elseif(batch_size LESS 1)
    set(batch_size 0)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/corpus-replays)
  set(units "")
  set(declarations "")
  set(entries "")
  set(unit_content "")
  set(in_unit 0)
  set(unit_index 0)
  foreach(name ${names})
    set(function nvk_replay_${name})
    string(APPEND declarations "extern \"C\" int ${function}(const std::uint8_t* data, std::size_t size);\n")
    string(APPEND entries "    {\"${name}\", ${function}},\n")
    get_property(sources GLOBAL PROPERTY NVK_REPLAY_${name}_SOURCES)
    foreach(source ${sources})
      string(APPEND unit_content "#define LLVMFuzzerTestOneInput ${function}\n#include \"${source}\"\n#undef LLVMFuzzerTestOneInput\n")
      math(EXPR in_unit "${in_unit} + 1")
      if(in_unit EQUAL batch_size)
        set(unit ${dir}/replays_${unit_index}.cxx)
        file(CONFIGURE OUTPUT ${unit} CONTENT "/* generated by nvk_corpus_replays */\n${unit_content}" @ONLY)
        list(APPEND units ${unit})
        math(EXPR unit_index "${unit_index} + 1")
        set(unit_content "")
        set(in_unit 0)
      endif()
    endforeach()
  endforeach()
  if(in_unit GREATER 0)
    set(unit ${dir}/replays_${unit_index}.cxx)
    file(CONFIGURE OUTPUT ${unit} CONTENT "/* generated by nvk_corpus_replays */\n${unit_content}" @ONLY)
    list(APPEND units ${unit})
  endif()
  file(CONFIGURE OUTPUT ${dir}/ReplayTargets.inc
       CONTENT "/* generated by nvk_corpus_replays */\n${declarations}\nconstexpr ReplayTarget kReplayTargets[] = {\n${entries}};\n"
       @ONLY)
  add_executable(nvk_corpus_replays ${PROJECT_SOURCE_DIR}/tools/fuzz/ReplayCorpus.cpp ${units})
  target_include_directories(nvk_corpus_replays PRIVATE ${dir} ${includes})
  target_compile_definitions(nvk_corpus_replays PRIVATE ${definitions})
  target_link_libraries(nvk_corpus_replays PRIVATE ${deps} nvk_warnings)
  if(NOT batch_size EQUAL 1)
    target_link_libraries(nvk_corpus_replays PRIVATE nvk_unity)
  endif()
  if(NVK_SANITIZE)
    target_link_libraries(nvk_corpus_replays PRIVATE nvk_sanitizer_defaults)
  endif()
endfunction()

# A test target that compares renderings with reviewed reference images
# (nvk/ui/ReferenceImage.h): references in <module>/tests/references,
# mismatches written to <build>/<module>/reference-output.
function(nvk_reference_images target)
  target_link_libraries(${target} PRIVATE platform_ui_test_support)
  target_compile_definitions(${target} PRIVATE
    NVK_REFERENCE_IMAGE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/references"
    NVK_REFERENCE_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/reference-output")
endfunction()
