# Dialog templates are JSON, read with cJSON.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_CJSON REQUIRED IMPORTED_TARGET libcjson)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_CJSON)
