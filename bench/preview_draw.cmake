# The preview window's drawing of an A4 page at 200 dpi while the move tool scrolls, at 100 % and
# 400 %, beside a plain cairo scaled paint of the same pixels.
pkg_check_modules(ZR_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(preview_draw preview_draw.cpp)
zr_warnings(preview_draw)
target_link_libraries(preview_draw PRIVATE acqpanel_ui_pages zr_test_machine_root PkgConfig::ZR_BENCH_CAIRO)
