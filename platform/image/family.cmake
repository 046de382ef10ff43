# Images: PNG through libpng, JPEG through libjpeg-turbo.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(zrplatform PRIVATE PNG::PNG JPEG::JPEG)
