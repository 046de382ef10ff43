# Drawing: cairo with FreeType faces, fontconfig for the machine's font list.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 fontconfig)
target_link_libraries(zrplatform PRIVATE PkgConfig::CAIRO)
