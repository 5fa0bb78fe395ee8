# The filter base's tests script the kernel functions it calls, so they link no kernel runtime.
zarn_unit_test(framework_filterbase SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_filterbase.cpp LIBS zfx)
target_include_directories(framework_filterbase PRIVATE ${PROJECT_SOURCE_DIR}/platform/kernel)
