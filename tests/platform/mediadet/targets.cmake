# A program that measures a video in a process of its own and says whether the codec libraries were
# loaded; the detector tests run it (and copies of it) to see when and from where the reader is opened.
add_executable(zt_media_probe ${CMAKE_CURRENT_LIST_DIR}/media_probe.cpp)
target_link_libraries(zt_media_probe PRIVATE zt_platform)
if(TARGET test_platform)
    add_dependencies(test_platform zt_media_probe)
    target_compile_definitions(test_platform PRIVATE
        ZT_MEDIA_PROBE="$<TARGET_FILE:zt_media_probe>" ZT_MEDIA_READER="$<TARGET_FILE:zt_mediadet>")
endif()
