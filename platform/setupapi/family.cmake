# Cabinets and SZDD files are read with libmspack.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_MSPACK REQUIRED IMPORTED_TARGET libmspack)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_MSPACK)
