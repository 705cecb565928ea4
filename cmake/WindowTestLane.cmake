# nvk_window_test_lock(<name> <lanes> <out-var>): the RESOURCE_LOCK of a
# window test. With one lane every window test takes turns ("x_display");
# with more, the test's name picks a lane, and each lane runs one window test
# at a time. Included at configure time and by cmake/GTestSuites.cmake when
# CTest runs.
function(nvk_window_test_lock name lanes out)
  if(lanes LESS_EQUAL 1)
    set(${out} x_display PARENT_SCOPE)
    return()
  endif()
  string(MD5 digest "${name}")
  string(SUBSTRING "${digest}" 0 6 head)
  math(EXPR lane "0x${head} % ${lanes}")
  set(${out} x_lane_${lane} PARENT_SCOPE)
endfunction()
