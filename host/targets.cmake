# The command-line host. It reaches the styles only through the registry, never by linking them.
find_package(CLI11 CONFIG QUIET)
add_executable(zelto ${CMAKE_SOURCE_DIR}/host/tools/zelto.cpp ${CMAKE_SOURCE_DIR}/host/tools/cancel_watch.cpp
    ${CMAKE_SOURCE_DIR}/host/tools/read_files.cpp ${CMAKE_SOURCE_DIR}/host/tools/save_outputs.cpp)
target_link_libraries(zelto PRIVATE zt_host zt_platform)
# The tool lends its error-information slot to the style modules it loads (platform/com/error_info.h),
# and its process hooks (platform/win32/process_hooks.h): every temporary file a module makes is known to
# its signal handler, and a registry change in a module waits for the lock and cancels as the tool does.
target_link_options(zelto PRIVATE -Wl,--export-dynamic-symbol=ZtErrorInfoSlot
    -Wl,--export-dynamic-symbol=ZtProcessHooks)
if(TARGET CLI11::CLI11)
    target_link_libraries(zelto PRIVATE CLI11::CLI11)
endif()
