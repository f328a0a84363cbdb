# The construction tests feed the selectors with the host stand-in's analysis objects.
if(TARGET test_construction)
    target_link_libraries(test_construction PRIVATE zt_host)
endif()
