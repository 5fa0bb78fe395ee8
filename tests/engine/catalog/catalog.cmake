# The ZDBS catalog: its result descriptions and the rows of TABLES, COLUMNS and KEYREFS.
zarn_unit_test(engine_select_catalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_catalog_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
