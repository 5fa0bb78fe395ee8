# Translation of search conditions into CCL.
zarn_unit_test(engine_select_translate SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_translate_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
# The translation includes nothing of execution (translate_includes.cmake).
add_test(NAME engine_translate_includes
         COMMAND ${CMAKE_COMMAND} -DENGINE=${CMAKE_SOURCE_DIR}/sql/engine/src
                 -P ${CMAKE_CURRENT_LIST_DIR}/translate_includes.cmake)
set_tests_properties(engine_translate_includes PROPERTIES LABELS unit TIMEOUT 120)
