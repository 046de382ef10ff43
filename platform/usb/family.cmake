# The USB transport's real-device backend uses libusb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZR_LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
target_link_libraries(zrplatform PRIVATE PkgConfig::ZR_LIBUSB)
