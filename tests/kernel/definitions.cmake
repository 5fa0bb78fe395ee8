# Bases, definitions, rules, rights, listings and stamps of the kernel runtime.
zarn_unit_test(kernel_definitions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/definitions_test.cpp LIBS zdbsrtl64)
# Users, groups, profiles, rights; removed fields, copied definitions and clusters.
zarn_unit_test(kernel_users_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/users_test.cpp LIBS zdbsrtl64)
