# The shared pieces under the driver's engine calls: the type table, the character-set conversions, the
# reply parser and the engine calls through the fake session.
zarn_unit_test(odbc_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_types_charset.cpp ${CMAKE_CURRENT_LIST_DIR}/test_reply_exec.cpp
  LIBS odbc_fake_session)
# The engine's sample replies (tests/replies/) and the driver's recorded readings of them.
target_include_directories(odbc_engine PRIVATE ${CMAKE_SOURCE_DIR}/tests/replies)
target_compile_definitions(odbc_engine PRIVATE ZARN_REPLY_SAMPLES="${CMAKE_SOURCE_DIR}/tests/replies")
# The engine calls against the real engine: a program linked with the driver library (no Driver Manager)
# and zdbsd over fixture homes (release build, label e2e).
add_executable(odbc_engine_e2e_test ${CMAKE_CURRENT_LIST_DIR}/test_engine_e2e.cpp)
target_include_directories(odbc_engine_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(odbc_engine_e2e_test PRIVATE zarnodbc GTest::gtest GTest::gtest_main)
add_dependencies(odbc_engine_e2e_test zdbsd zdbs_fixture_loader zqlcore)
zarn_e2e_test(odbc_engine_e2e COMMAND odbc_engine_e2e_test --gtest_brief=1)
