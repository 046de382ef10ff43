# UUIDs come from libuuid (uuid-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_UUID REQUIRED IMPORTED_TARGET uuid)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_UUID)
