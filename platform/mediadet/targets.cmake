# The media detector reads stream headers through libavformat.
pkg_check_modules(ZT_AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavutil)
target_link_libraries(zt_platform PUBLIC PkgConfig::ZT_AVFORMAT)
