# A ~200 MB package of ~5,000 files: the payload check beside sha1sum of the same block, the
# extraction beside unzip -qq -o of the same archive, and the whole silent run with its peak RSS.
find_program(ZR_ZIP zip REQUIRED)
find_program(ZR_UNZIP unzip REQUIRED)
find_program(ZR_SHA1SUM sha1sum REQUIRED)
add_executable(selfextract_bench ${CMAKE_CURRENT_LIST_DIR}/selfextract_bench.cpp)
zr_warnings(selfextract_bench)
target_include_directories(selfextract_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(selfextract_bench PRIVATE zr_sfx zr_sfxpack zr_test_machine_root)
target_compile_definitions(selfextract_bench PRIVATE
  ZR_BENCH_SELFEXTRACT="$<TARGET_FILE:selfextract>" ZR_BENCH_ZIP="${ZR_ZIP}" ZR_BENCH_UNZIP="${ZR_UNZIP}"
  ZR_BENCH_SHA1SUM="${ZR_SHA1SUM}")
add_dependencies(selfextract_bench selfextract)
