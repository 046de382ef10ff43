# Root's INSTALL and REMOVE of a package under umask 002, beside the same requests while thousands of
# sleeping processes of another user run (each folder root's group may write asks who holds it).
add_executable(judgement_pass ${CMAKE_CURRENT_LIST_DIR}/judgement_pass.cpp)
zr_warnings(judgement_pass)
target_include_directories(judgement_pass PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(judgement_pass PRIVATE zr_engine_front zr_test_machine_root benchmark::benchmark)
