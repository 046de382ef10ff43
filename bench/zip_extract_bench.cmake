# The installer's zip reader extracting a large archive entry by entry, beside Info-ZIP's unzip of
# the same archive in the same run.
find_program(ZR_UNZIP unzip REQUIRED)
find_program(ZR_ZIP zip REQUIRED)
add_executable(zip_extract_bench zip_extract_bench.cpp)
zr_warnings(zip_extract_bench)
target_link_libraries(zip_extract_bench PRIVATE zr_installer_common)
target_compile_definitions(zip_extract_bench PRIVATE ZR_BENCH_UNZIP="${ZR_UNZIP}" ZR_BENCH_ZIP="${ZR_ZIP}")
