# The package engine's CopyDirs copy of a folder tree and UnzipToFolder of a zip archive, beside
# cp -r (plain and followed by sync -f) and Info-ZIP's unzip of the same data in the same run.
find_program(ZR_BENCH_CP cp REQUIRED)
find_program(ZR_BENCH_SYNC sync REQUIRED)
find_program(ZR_BENCH_UNZIP_TOOL unzip REQUIRED)
find_program(ZR_BENCH_ZIP_TOOL zip REQUIRED)
add_executable(engine_files ${CMAKE_CURRENT_LIST_DIR}/engine_files.cpp)
zr_warnings(engine_files)
target_include_directories(engine_files PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_files PRIVATE zr_engine_front zr_test_machine_root)
target_compile_definitions(engine_files PRIVATE ZR_BENCH_CP="${ZR_BENCH_CP}" ZR_BENCH_SYNC="${ZR_BENCH_SYNC}"
                                                ZR_BENCH_UNZIP="${ZR_BENCH_UNZIP_TOOL}"
                                                ZR_BENCH_ZIP="${ZR_BENCH_ZIP_TOOL}")
