# usbacquire storing raw, colour and grey pages from usbsim in another process, beside dd bs=4096
# writing the same bytes into the same folder.
add_executable(usb_page_ingest ${CMAKE_CURRENT_LIST_DIR}/usb_page_ingest.cpp)
zr_warnings(usb_page_ingest)
target_link_libraries(usb_page_ingest PRIVATE usbacquire_core zr_usbsim)
target_compile_definitions(usb_page_ingest PRIVATE ZR_BENCH_USBSIM="$<TARGET_FILE:usbsim>")
add_dependencies(usb_page_ingest usbsim)
