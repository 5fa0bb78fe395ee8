# Data changes, table definitions, large objects, rights and the server files large objects may come from.
set(_dml_dir ${CMAKE_CURRENT_LIST_DIR})
zarn_unit_test(engine_dml_rights SOURCES ${_dml_dir}/dml_rights_test.cpp LIBS zqlengine)
if(TARGET zdbsrtl64)
  zarn_unit_test(engine_dml_objectfile SOURCES ${_dml_dir}/dml_objectfile_test.cpp ${_dml_dir}/parser_harness.cpp
                 LIBS zqlengine zdbsrtl64)
endif()
