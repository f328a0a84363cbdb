# The command-line host is tested as a process, with a small style module built over the engine for it
# to register and drive.
add_library(zt_test_style_module SHARED ${CMAKE_CURRENT_LIST_DIR}/test_style_module.cpp)
set_target_properties(zt_test_style_module PROPERTIES PREFIX "" OUTPUT_NAME K79001_TestStyle)
target_link_libraries(zt_test_style_module PRIVATE zt_engine)
# Its data folder, beside it, holds the title and credits styles.
set_target_properties(zt_test_style_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(test_style_data)
foreach(kind Title Credits)
    set(file K79001_TestStyle_${kind}.xml)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/K79001_TestStyle/${file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/K79001_TestStyle
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/tests/data/host/${file}
                ${CMAKE_CURRENT_BINARY_DIR}/K79001_TestStyle/${file}
        DEPENDS ${CMAKE_SOURCE_DIR}/tests/data/host/${file})
    list(APPEND test_style_data ${CMAKE_CURRENT_BINARY_DIR}/K79001_TestStyle/${file})
endforeach()
add_custom_target(zt_test_style_data DEPENDS ${test_style_data})
add_dependencies(zt_test_style_module zt_test_style_data)
if(TARGET test_host)
    target_compile_definitions(test_host PRIVATE
        ZT_ZELTO_TOOL="$<TARGET_FILE:zelto>"
        ZT_TEST_STYLE_MODULE="$<TARGET_FILE:zt_test_style_module>"
        ZT_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples"
        ZT_STYLES_DIR="${CMAKE_BINARY_DIR}/styles"
        ZT_FAIL_CALLS_LIBRARY="$<TARGET_FILE:zt_fail_calls>"
        ZT_FAIL_CALLS_PROBE="$<TARGET_FILE:zt_fail_calls_probe>"
        ZT_DEAD_MOUNT="$<TARGET_FILE:zt_dead_mount>"
        ZT_USER_FUSE="$<TARGET_FILE:zt_user_fuse>"
        ZT_CALL_FILTER="$<TARGET_FILE:zt_call_filter>"
        ZT_TASK_LIMIT="$<TARGET_FILE:zt_task_limit>"
        ZT_CALL_PROBE="$<TARGET_FILE:zt_call_probe>")
    add_dependencies(test_host zelto zt_test_style_module zt_style_modules zt_fail_calls zt_fail_calls_probe
                     zt_dead_mount zt_user_fuse zt_call_filter zt_task_limit zt_call_probe)
    # The tool's cancel watch is also tested from inside a process (in children of the test's own).
    target_sources(test_host PRIVATE ${CMAKE_SOURCE_DIR}/host/tools/cancel_watch.cpp)
    # The saved timelines are read back with libxml2, as any XML reader would read them.
    find_package(LibXml2 REQUIRED)
    target_link_libraries(test_host PRIVATE LibXml2::LibXml2)
endif()
