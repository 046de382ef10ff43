# Window messages sent across threads and processes (plain, and 1040-byte WM_COPYDATA), beside a
# condition-variable hand-off between two threads and a bare SOCK_SEQPACKET ping-pong of the same bytes.
add_executable(window_messages window_messages.cpp)
zr_warnings(window_messages)
target_link_libraries(window_messages PRIVATE zrplatform benchmark::benchmark)
