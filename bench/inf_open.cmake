# Opening INF files of 5,000 to 80,000 sections through the INF engine, beside reading the same file
# into lines; each side's time is fitted to N, so a parse that grows faster than the file shows.
add_executable(inf_open ${CMAKE_CURRENT_LIST_DIR}/inf_open.cpp)
zr_warnings(inf_open)
target_include_directories(inf_open PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(inf_open PRIVATE zrplatform zr_test_machine_root benchmark::benchmark)
