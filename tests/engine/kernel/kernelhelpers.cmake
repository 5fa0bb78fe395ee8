# The engine's functions over the kernel API and fetch keys, against the stand-in kernel.
zarn_unit_test(engine_kernel_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernelhelpers_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
