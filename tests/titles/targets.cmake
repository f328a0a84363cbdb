# The text effect's "AutoResize" probe asks the host's filters, registered from the host's filter module.
if(TARGET test_titles)
    target_compile_definitions(test_titles PRIVATE ZT_EFFECT_FILTERS_MODULE="$<TARGET_FILE:ZeltoEffectFilters>")
    add_dependencies(test_titles ZeltoEffectFilters)
endif()
