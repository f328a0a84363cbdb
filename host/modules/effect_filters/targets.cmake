# The host's effect filters, served to styles through the registry: ZeltoEffectFilters.so.
add_library(ZeltoEffectFilters MODULE ${CMAKE_CURRENT_LIST_DIR}/effect_filters.cpp)
set_target_properties(ZeltoEffectFilters PROPERTIES PREFIX "")
target_link_libraries(ZeltoEffectFilters PRIVATE zt_platform)
