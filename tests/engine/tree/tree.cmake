# The statement tree and the field information of the engine.
set(_tree_dir ${CMAKE_CURRENT_LIST_DIR})
zarn_unit_test(engine_tree_core SOURCES ${_tree_dir}/test_tree_core.cpp LIBS zqlengine)
zarn_unit_test(engine_tree_scalars SOURCES ${_tree_dir}/test_tree_scalars.cpp LIBS zqlengine)
zarn_unit_test(engine_tree_conditions SOURCES ${_tree_dir}/test_tree_conditions.cpp LIBS zqlengine)
zarn_unit_test(engine_tree_select SOURCES ${_tree_dir}/test_tree_select.cpp LIBS zqlengine)
zarn_unit_test(engine_tree_statements SOURCES ${_tree_dir}/test_tree_statements.cpp LIBS zqlengine)
zarn_unit_test(engine_tree_kernel SOURCES ${_tree_dir}/test_tree_kernel.cpp LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
