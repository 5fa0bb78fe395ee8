# Data changes, table definitions, large objects, rights and the server files large objects may come from;
# two sessions racing to change the same rows of a home on disk.
set(_dml_dir ${CMAKE_CURRENT_LIST_DIR})
zarn_unit_test(engine_dml_rights SOURCES ${_dml_dir}/dml_rights_test.cpp LIBS zqlengine)
foreach(_dml_test objectfile ddl grant grantlimit object change subselect values race)
  set(_dml_sources ${_dml_dir}/dml_${_dml_test}_test.cpp)
  if(_dml_test STREQUAL "objectfile")
    list(APPEND _dml_sources ${_dml_dir}/../parse/parser_harness.cpp)
  endif()
  zarn_unit_test(engine_dml_${_dml_test} SOURCES ${_dml_sources} LIBS zqlengine zdbsrtl64)
  target_compile_definitions(engine_dml_${_dml_test} PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
endforeach()
# Races told as interleavings (isolation.h); one step runs the server console as another process, which
# loads the engine module.
zarn_unit_test(engine_isolation SOURCES ${_dml_dir}/isolation_test.cpp LIBS zqlengine zdbsrtl64)
target_compile_definitions(engine_isolation PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
                                                    ZARN_CONSOLE="$<TARGET_FILE:zarnisqls>")
add_dependencies(engine_isolation zarnisqls zqlcore)
