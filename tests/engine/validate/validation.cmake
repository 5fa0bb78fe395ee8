# SELECT validation, column resolution and condition validation, against the stand-in kernel.
zarn_unit_test(engine_validation SOURCES ${CMAKE_CURRENT_LIST_DIR}/validation_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
