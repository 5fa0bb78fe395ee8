# The session layer against the real server zdbsd (release build, label e2e). zdbs_fixture_loader prepares
# the server's kernel home with fixtures before the server starts.
add_executable(zdbs_fixture_loader ${CMAKE_CURRENT_LIST_DIR}/zdbs_fixture_loader.cpp)
target_link_libraries(zdbs_fixture_loader PRIVATE zdbsrtl64)

add_executable(session_e2e_test ${CMAKE_CURRENT_LIST_DIR}/session_e2e_test.cpp)
target_include_directories(session_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/client)
target_link_libraries(session_e2e_test PRIVATE zarnzdb GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(session_e2e_test zdbsd zdbs_fixture_loader)
zarn_e2e_test(session_e2e COMMAND session_e2e_test --gtest_brief=1)

# zdbsd under hostile and heavy load: deadlines, frame sizes, the frame budget, 32 writers.
add_executable(load_e2e_test ${CMAKE_CURRENT_LIST_DIR}/load_e2e_test.cpp)
target_include_directories(load_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/client)
target_link_libraries(load_e2e_test PRIVATE zarnzdb GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(load_e2e_test zdbsd zdbs_fixture_loader zqlcore)
zarn_e2e_test(load_e2e COMMAND load_e2e_test --gtest_brief=1)
