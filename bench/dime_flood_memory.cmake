# The resident memory a DIME flood answer (a million one-byte records, gzip) costs a client process,
# over HTTP and HTTPS against the simulated device.
find_package(ZLIB REQUIRED)
add_executable(dime_flood_memory dime_flood_memory.cpp)
zr_warnings(dime_flood_memory)
target_link_libraries(dime_flood_memory PRIVATE netacquire zr_devicesim ZLIB::ZLIB)
