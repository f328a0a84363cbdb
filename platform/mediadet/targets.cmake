# The media detector reads stream headers through libavformat, in a shared library of its own (one C
# entry point, platform/mediadet/media_headers.h) that the detector opens when it is first given a file.
# libavformat brings a hundred-odd codec, X11 and TLS libraries; linked into the tool and every style
# module it would be loaded by every start of them, measured or not. The library is put at the top of the
# build tree, beside the zelto tool, where the detector looks for it (see media_det.cpp).
pkg_check_modules(ZT_AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavutil)
add_library(zt_mediadet MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/media_reader.cpp)
set_target_properties(zt_mediadet PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(zt_mediadet PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(zt_mediadet PRIVATE PkgConfig::ZT_AVFORMAT)
# Only the entry point leaves the library.
target_link_options(zt_mediadet PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/modules/exports.map -Wl,--no-undefined)
set_property(TARGET zt_mediadet APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/modules/exports.map)
# Whatever links the platform gets the reader built with it.
add_dependencies(zt_platform zt_mediadet)
