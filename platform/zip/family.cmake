# Zip archives are read with zlib's minizip.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_MINIZIP)
