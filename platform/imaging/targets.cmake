# Picture decoding for the imaging stand-in.
find_package(JPEG REQUIRED)
pkg_check_modules(ZT_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(zt_platform PUBLIC JPEG::JPEG PkgConfig::ZT_PNG)
