# Translation of search conditions into CCL.
zarn_unit_test(engine_select_translate SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_translate_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
