# The saved timelines are read back with libxml2, as any XML reader would read them.
find_package(LibXml2 REQUIRED)
if(TARGET test_platform)
    target_link_libraries(test_platform PRIVATE LibXml2::LibXml2)
endif()
