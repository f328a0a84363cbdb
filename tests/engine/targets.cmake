# The engine's tests drive a style with the host stand-in's objects, as a host would. Their case tables
# leave trailing fields of a case record at their defaults.
if(TARGET test_engine)
    target_link_libraries(test_engine PRIVATE zt_host)
    target_compile_options(test_engine PRIVATE -Wno-missing-field-initializers)
endif()
if(TARGET test_engine)
    target_compile_definitions(test_engine PRIVATE ZT_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
endif()
