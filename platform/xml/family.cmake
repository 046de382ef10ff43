# The XML engine stand-in runs on libxml2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_LIBXML2)
