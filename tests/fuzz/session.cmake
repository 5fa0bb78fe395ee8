# The client session layer under any server answer: every operation of the operation table and the
# hand-written entry points over a loopback connection whose peer sends the input. gen_session_seeds
# writes its seed corpus (one reply for every call, the loops, and sessions recorded by capture-seeds).
if(TARGET zarnzdb)
  zarn_fuzz_harness(fuzz_session_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_session_replies.cpp
                    LIBS zarnzdb Threads::Threads)
  add_executable(gen_session_seeds ${CMAKE_CURRENT_LIST_DIR}/gen_session_seeds.cpp)
  target_link_libraries(gen_session_seeds PRIVATE zarnzdb)
endif()
