# The server's request decoder under arbitrary frames. The decoder and the items are compiled into the
# target itself, so that the fuzzer sees their branches.
zarn_fuzz_target(fuzz_server_frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_server_frames.cpp
          ${CMAKE_SOURCE_DIR}/platform/server/zdbsproto.cpp
          ${CMAKE_SOURCE_DIR}/platform/server/zdbsops.cpp
          ${CMAKE_SOURCE_DIR}/platform/server/zdbsframe.cpp
          ${CMAKE_SOURCE_DIR}/platform/server/zdbsthrottle.cpp
          ${CMAKE_SOURCE_DIR}/protocol/Cdata.cpp
          ${CMAKE_SOURCE_DIR}/protocol/Zoptable.cpp
  LIBS zfx
  INCLUDES ${CMAKE_SOURCE_DIR}/platform/server ${CMAKE_SOURCE_DIR}/protocol
           ${CMAKE_SOURCE_DIR}/platform/kernel)
