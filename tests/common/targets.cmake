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

# Put a command into an environment made for a test: a FUSE file system a user mounted (user_fuse.cpp),
# a filter of its system calls (call_filter.cpp), a limit of its tasks (task_limit.cpp); and a probe that
# makes one call there and says how it went.
foreach(program user_fuse call_filter task_limit call_probe)
    add_executable(zt_${program} ${CMAKE_CURRENT_LIST_DIR}/${program}.cpp)
    target_include_directories(zt_${program} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()
