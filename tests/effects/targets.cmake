# The effect probes ask the host's filters, registered from the host's filter module.
if(TARGET test_effects)
    target_compile_definitions(test_effects PRIVATE ZT_EFFECT_FILTERS_MODULE="$<TARGET_FILE:ZeltoEffectFilters>")
    add_dependencies(test_effects ZeltoEffectFilters)
endif()
