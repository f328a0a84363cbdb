# The engine's tests drive a style with the host stand-in's objects, as a host would.
if(TARGET test_engine)
    target_link_libraries(test_engine PRIVATE zt_host)
endif()
if(TARGET test_engine)
    # Test tables leave trailing fields of their case records at their defaults.
    target_compile_options(test_engine PRIVATE -Wno-missing-field-initializers)
endif()
