# Zip archives are listed with zlib's minizip; their entries' data is inflated with zlib itself.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(ZLIB REQUIRED)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_MINIZIP ZLIB::ZLIB)
