# The module tests load the 24 style modules from the build's styles folder; the preset tests drive
# styles over the host stand-in's objects, the example project among them.
if(TARGET test_variants)
    target_compile_definitions(test_variants PRIVATE ZT_STYLES_DIR="${CMAKE_BINARY_DIR}/styles"
                                                     ZT_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples"
                                                     ZT_SCRAMBLE_KEY_FILE="${ZT_SCRAMBLE_KEY}")
    target_link_libraries(test_variants PRIVATE zt_host)
    add_dependencies(test_variants zt_style_modules)
endif()
