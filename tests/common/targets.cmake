# A library preloaded into a program under test to make chosen library calls fail (see fail_calls.cpp).
# It is never built with the sanitizers: it is loaded into programs that are not, and into sanitized
# ones in front of their runtime.
add_library(zt_fail_calls SHARED ${CMAKE_CURRENT_LIST_DIR}/fail_calls.cpp)
target_compile_options(zt_fail_calls PRIVATE -fno-sanitize=all)
target_link_options(zt_fail_calls PRIVATE -fno-sanitize=all)
target_link_libraries(zt_fail_calls PRIVATE ${CMAKE_DL_LIBS})
target_include_directories(zt_fail_calls PRIVATE ${CMAKE_SOURCE_DIR})
# The calls the library can make fail, made one by one for its test.
add_executable(zt_fail_calls_probe ${CMAKE_CURRENT_LIST_DIR}/fail_calls_probe.cpp)
target_include_directories(zt_fail_calls_probe PRIVATE ${CMAKE_SOURCE_DIR})

# Leaves a FUSE mount that no longer answers on a folder (see dead_mount.cpp).
add_executable(zt_dead_mount ${CMAKE_CURRENT_LIST_DIR}/dead_mount.cpp)
