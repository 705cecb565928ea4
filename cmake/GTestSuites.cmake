# Runs when CTest reads a test binary's test list (included through the
# directory's TEST_INCLUDE_FILES), never at build time: binaries that need a
# display or a sanitizer runtime are only started by CTest.
#
# Registers one CTest test per GoogleTest suite (`<Suite>`, run with
# --gtest_filter=<Suite>.*), or one per test (`<Suite>.<Test>`) for an
# isolated binary or with NVK_CTEST_PER_TEST=1 in the environment, as a
# stress run wants.
# Starting a sanitized binary costs a good part of a second, so a process per
# suite keeps the test phase short while a failing or hung suite is still
# named. The list is cached beside the binary and read again only when the
# binary changes.
#
# Inputs (set by the generated include file): NVK_GT_BINARY, NVK_GT_LIST,
# NVK_GT_TIMEOUT (seconds per test), NVK_GT_PROPS (a list of property/value
# pairs), NVK_GT_WORKDIR, NVK_GT_ISOLATED, NVK_GT_LAUNCHER (run before the
# binary, may be empty), NVK_GT_WINDOW_LANES (0 unless these are window
# tests: then the lanes they share).

include(${CMAKE_CURRENT_LIST_DIR}/WindowTestLane.cmake)

# nvk_gt_register(<name> <filter> <timeout>)
function(nvk_gt_register name filter timeout)
  add_test("${name}" ${NVK_GT_LAUNCHER} "${NVK_GT_BINARY}" "--gtest_filter=${filter}")
  set(schedule "")
  if(NVK_GT_WINDOW_LANES GREATER 0)
    nvk_window_test_schedule(${NVK_GT_WINDOW_LANES} schedule)
  endif()
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${NVK_GT_WORKDIR}" TIMEOUT ${timeout} ${schedule} ${NVK_GT_PROPS})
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

# nvk_gt_add_suite: registers the suite collected so far.
macro(nvk_gt_add_suite)
  if(NOT suite STREQUAL "" AND count GREATER 0 AND NOT per_test)
    # The time its tests would have had one by one, up to ten tests' worth:
    # a hang is still reported within minutes.
    set(timed ${count})
    if(timed GREATER 10)
      set(timed 10)
    endif()
    math(EXPR suite_timeout "${NVK_GT_TIMEOUT} * ${timed}")
    nvk_gt_register("${suite}" "${suite}.*" ${suite_timeout})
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
