# Foreign keys as the kernel keeps them: references checked on store, the five actions on delete and
# change, chains of actions, self-references and the deletion of referenced bases.
zarn_unit_test(kernel_integrity_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/integrity_test.cpp LIBS zdbsrtl64)
