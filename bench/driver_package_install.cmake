# A printer driver package of 200 files (100 MiB) uploaded to the driver store and installed
# through ZRPRNAPI, beside `cp -r` of the same package folder; and EnumDevices over 1,000 device
# nodes of a Windows 7 computer, beside a plain walk of the same registry values.
add_executable(driver_package_install ${CMAKE_CURRENT_LIST_DIR}/driver_package_install.cpp)
zr_warnings(driver_package_install)
target_link_libraries(driver_package_install PRIVATE zr_drvapi zr_prnapi zrplatform)
