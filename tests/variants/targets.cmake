# The module tests load the 24 style modules from the build's styles folder.
if(TARGET test_variants)
    target_compile_definitions(test_variants PRIVATE ZT_STYLES_DIR="${CMAKE_BINARY_DIR}/styles")
    add_dependencies(test_variants zt_style_modules)
endif()
