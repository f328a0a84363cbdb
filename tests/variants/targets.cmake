# The preset tests drive styles over the host stand-in's objects, the example project among them.
if(TARGET test_variants)
    target_link_libraries(test_variants PRIVATE zt_host)
    target_compile_definitions(test_variants PRIVATE ZT_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
endif()
