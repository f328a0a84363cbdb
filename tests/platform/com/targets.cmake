# Modules the COM tests load through the registry: a small in-process server and a library that
# exports no entry point.
foreach(module sample_module empty_module)
    add_library(zt_test_${module} SHARED ${CMAKE_CURRENT_LIST_DIR}/${module}.cpp)
    set_target_properties(zt_test_${module} PROPERTIES PREFIX "" OUTPUT_NAME ${module})
    target_link_libraries(zt_test_${module} PRIVATE zt_platform)
endforeach()
if(TARGET test_platform)
    target_compile_definitions(test_platform PRIVATE
        ZT_SAMPLE_MODULE="$<TARGET_FILE:zt_test_sample_module>"
        ZT_EMPTY_MODULE="$<TARGET_FILE:zt_test_empty_module>")
    add_dependencies(test_platform zt_test_sample_module zt_test_empty_module)
endif()
# The registrar's tests make a registry call fail part-way through a script: the calls to write and to
# remove a value reach the registry through stand-ins in the test (see registrar_test.cpp).
if(TARGET test_platform)
    target_link_options(test_platform PRIVATE
        "LINKER:--wrap=_Z14RegSetValueExAP6HKEY__PKcjjPKhj"
        "LINKER:--wrap=_Z15RegDeleteValueAP6HKEY__PKc")
endif()
