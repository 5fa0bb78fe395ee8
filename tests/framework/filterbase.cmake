# The filter base's tests script the kernel functions it calls, so they link no kernel runtime.
zarn_unit_test(framework_filterbase SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_filterbase.cpp LIBS zfxfilter)
# The framework every client links calls nothing of the kernel runtime.
add_test(NAME framework_no_kernel_calls COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DFRAMEWORK=$<TARGET_FILE:zfx>
  -DKERNEL=$<TARGET_FILE:zdbsrtl64> -P ${CMAKE_CURRENT_LIST_DIR}/no_kernel_calls.cmake)
set_tests_properties(framework_no_kernel_calls PROPERTIES LABELS unit TIMEOUT 120)
