# Runs when CTest reads a test binary's test list (included through the
# directory's TEST_INCLUDE_FILES), never at build time: binaries that need a
# display or a sanitizer runtime are only started by CTest.
#
# Registers GoogleTest suites as CTest tests. Small suites of one binary
# share a process (`<Suite>+<Suite>+...`, run with
# --gtest_filter=<Suite>.*:<Suite>.*) until NVK_GT_GROUP_TESTS tests are
# gathered. A larger suite runs on its own, as does a window-test suite (each
# has a display and a lane of its own) and a suite named in
# NVK_GT_OWN_PROCESS. An isolated binary, or NVK_CTEST_PER_TEST=1 in the
# environment (as a stress run wants), gives each test its own process
# (`<Suite>.<Test>`).
# Starting a sanitized binary and its leak check at exit cost 0.3 to 0.9 CPU
# s, more than most suites' tests (three quarters of the suites ran in under
# a second, most of it that start): a process per suite spent about a
# quarter of the test phase's CPU time starting processes. A failing or hung group still names
# its suites, and its output names the test.
#
# Inputs (set by the generated include file): NVK_GT_BINARY, NVK_GT_LIST,
# NVK_GT_TIMEOUT (seconds per test), NVK_GT_PROPS (a list of property/value
# pairs), NVK_GT_WORKDIR, NVK_GT_ISOLATED, NVK_GT_OWN_PROCESS (suites),
# NVK_GT_LAUNCHER (run before the binary, may be empty), NVK_GT_WINDOW_LANES
# (0 unless these are window tests: then the lanes they share),
# NVK_GT_GL_SUITES (window-test suites registered once more with GL, as
# "<suite>.gl"), NVK_GT_SCALED_SUITES (window-test suites registered once
# more on a display GTK scales by 2, as "<suite>.scale2").

include(${CMAKE_CURRENT_LIST_DIR}/WindowTestLane.cmake)

# nvk_gt_register_again(<name> <filter> <timeout> <schedule> <suites> <suffix> <VAR=value>)
# A window suite named in <suites> once more, as <name><suffix>, with one
# more environment variable (set on the command: the entry's ENVIRONMENT is
# the module's own).
function(nvk_gt_register_again name filter timeout schedule suites suffix assignment)
  if(NVK_GT_WINDOW_LANES GREATER 0 AND NOT "${suites}" STREQUAL "")
    string(REGEX REPLACE "\\..*" "" suite_of_test "${name}")
    list(FIND suites "${suite_of_test}" listed)
    if(listed GREATER -1)
      add_test("${name}${suffix}" env ${assignment} ${NVK_GT_LAUNCHER} "${NVK_GT_BINARY}" "--gtest_filter=${filter}")
      set_tests_properties("${name}${suffix}" PROPERTIES
        WORKING_DIRECTORY "${NVK_GT_WORKDIR}" TIMEOUT ${timeout} ${schedule} ${NVK_GT_PROPS})
    endif()
  endif()
endfunction()

# nvk_gt_register(<name> <filter> <timeout>)
function(nvk_gt_register name filter timeout)
  add_test("${name}" ${NVK_GT_LAUNCHER} "${NVK_GT_BINARY}" "--gtest_filter=${filter}")
  set(schedule "")
  if(NVK_GT_WINDOW_LANES GREATER 0)
    nvk_window_test_schedule(${NVK_GT_WINDOW_LANES} schedule)
  endif()
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${NVK_GT_WORKDIR}" TIMEOUT ${timeout} ${schedule} ${NVK_GT_PROPS})
  # The suite once more with GL, where the display offers it.
  nvk_gt_register_again("${name}" "${filter}" ${timeout} "${schedule}" "${NVK_GT_GL_SUITES}" .gl NVK_WINDOW_TEST_GL=1)
  # The suite once more with two device pixels a point (GTK reads GDK_SCALE
  # once, when it starts).
  nvk_gt_register_again("${name}" "${filter}" ${timeout} "${schedule}" "${NVK_GT_SCALED_SUITES}" .scale2 GDK_SCALE=2)
endfunction()

if(NOT EXISTS "${NVK_GT_BINARY}")
  add_test("${NVK_GT_BINARY}_NOT_BUILT" "${NVK_GT_BINARY}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${NVK_GT_LIST}" OR "${NVK_GT_BINARY}" IS_NEWER_THAN "${NVK_GT_LIST}")
  execute_process(
    COMMAND "${NVK_GT_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${NVK_GT_WORKDIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${NVK_GT_BINARY} failed (${result}):\n${listing}")
  endif()
  file(WRITE "${NVK_GT_LIST}" "${listing}")
endif()

file(STRINGS "${NVK_GT_LIST}" lines)
set(suite "")
set(count 0)
set(per_test "$ENV{NVK_CTEST_PER_TEST}")
if(NVK_GT_ISOLATED)
  set(per_test ON)
endif()
# Tests a group of suites gathers before it is registered, and the length of
# name it may reach (CTest's report pads every line to the longest).
set(NVK_GT_GROUP_TESTS 16)
set(NVK_GT_GROUP_NAME 80)
set(group_names "")
set(group_filter "")
set(group_count 0)

# nvk_gt_register_tests(<name> <filter> <tests>): registers a process that
# runs <tests> tests, with the time they would have had one by one, up to ten
# tests' worth: a hang is still reported within minutes.
function(nvk_gt_register_tests name filter tests)
  set(timed ${tests})
  if(timed GREATER 10)
    set(timed 10)
  endif()
  math(EXPR timeout "${NVK_GT_TIMEOUT} * ${timed}")
  nvk_gt_register("${name}" "${filter}" ${timeout})
endfunction()

# nvk_gt_add_group: registers the suites gathered so far as one test.
macro(nvk_gt_add_group)
  if(group_count GREATER 0)
    list(JOIN group_names "+" group_name)
    list(JOIN group_filter ":" group_filter_text)
    nvk_gt_register_tests("${group_name}" "${group_filter_text}" ${group_count})
  endif()
  set(group_names "")
  set(group_filter "")
  set(group_count 0)
endmacro()

# nvk_gt_add_suite: registers the suite collected so far on its own, or adds
# it to the group, which is registered once it is large enough.
macro(nvk_gt_add_suite)
  if(NOT suite STREQUAL "" AND count GREATER 0 AND NOT per_test)
    # (CTest reads this file with no policies set: no IN_LIST.)
    list(FIND NVK_GT_OWN_PROCESS "${suite}" own_process)
    if(count GREATER_EQUAL NVK_GT_GROUP_TESTS OR NVK_GT_WINDOW_LANES GREATER 0 OR own_process GREATER -1)
      nvk_gt_register_tests("${suite}" "${suite}.*" ${count})
    else()
      list(APPEND group_names "${suite}")
      list(APPEND group_filter "${suite}.*")
      math(EXPR group_count "${group_count} + ${count}")
      list(JOIN group_names "+" joined)
      string(LENGTH "${joined}" joined_length)
      if(group_count GREATER_EQUAL NVK_GT_GROUP_TESTS OR joined_length GREATER_EQUAL NVK_GT_GROUP_NAME)
        nvk_gt_add_group()
      endif()
    endif()
  endif()
endmacro()

foreach(line IN LISTS lines)
  # A suite line ends with "." (typed suites add "  # TypeParam = ...");
  # test lines are indented; gtest_main's banner is neither.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    nvk_gt_add_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(count 0)
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_")
      math(EXPR count "${count} + 1")
      if(per_test)
        nvk_gt_register("${suite}.${test}" "${suite}.${test}" ${NVK_GT_TIMEOUT})
      endif()
    endif()
  endif()
endforeach()
nvk_gt_add_suite()
nvk_gt_add_group()
