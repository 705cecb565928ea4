# nvk_window_test_schedule(<lanes> <out-var>): the CTest properties that
# schedule a window test. With one lane every window test takes turns
# (RESOURCE_LOCK "x_display"); with more, each needs one of the lanes' slots
# of the "x_display" resource (window-test-resources.json in the build
# folder, which the test presets name), so a test takes whichever lane frees
# first. Window tests start before the rest: the lanes are the longest chain
# of the test phase. Included at configure time and by
# cmake/GTestSuites.cmake when CTest runs.
function(nvk_window_test_schedule lanes out)
  if(lanes LESS_EQUAL 1)
    set(${out} RESOURCE_LOCK x_display COST 1000 PARENT_SCOPE)
  else()
    set(${out} RESOURCE_GROUPS x_display:1 COST 1000 PARENT_SCOPE)
  endif()
endfunction()

# nvk_window_test_resources(<lanes>): writes the file of resources the
# test presets hand to CTest, one "x_display" slot per lane.
function(nvk_window_test_resources lanes)
  set(slots "")
  foreach(i RANGE 1 ${lanes})
    math(EXPR id "${i} - 1")
    if(slots)
      string(APPEND slots ", ")
    endif()
    string(APPEND slots "{ \"id\": \"${id}\", \"slots\": 1 }")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/window-test-resources.json
       CONTENT "{ \"version\": { \"major\": 1, \"minor\": 0 }, \"local\": [ { \"x_display\": [ ${slots} ] } ] }\n" @ONLY)
endfunction()
