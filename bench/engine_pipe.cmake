# Requests per second through deployer32's API mode, beside a bare SEQPACKET echo of the same
# messages over the same pipe stand-in in the same run.
add_executable(engine_pipe ${CMAKE_CURRENT_LIST_DIR}/engine_pipe.cpp)
zr_warnings(engine_pipe)
target_include_directories(engine_pipe PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_pipe PRIVATE zrplatform zr_test_machine_root)
target_compile_definitions(engine_pipe PRIVATE ZR_BENCH_DEPLOYER32="$<TARGET_FILE:deployer32>")
add_dependencies(engine_pipe deployer32)
