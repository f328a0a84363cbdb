# A small shared object the module-path tests load to ask for its path.
add_library(zt_win32_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/probe_module.cpp)
set_target_properties(zt_win32_probe PROPERTIES PREFIX "" OUTPUT_NAME "ZtProbe_Module")
add_dependencies(test_platform zt_win32_probe)
target_compile_definitions(test_platform PRIVATE ZT_WIN32_PROBE_MODULE="$<TARGET_FILE:zt_win32_probe>")
