# The command-line host. It reaches the styles only through the registry, never by linking them.
find_package(CLI11 CONFIG QUIET)
add_executable(zelto ${CMAKE_SOURCE_DIR}/host/tools/zelto.cpp ${CMAKE_SOURCE_DIR}/host/tools/cancel_watch.cpp
    ${CMAKE_SOURCE_DIR}/host/tools/read_files.cpp ${CMAKE_SOURCE_DIR}/host/tools/save_outputs.cpp)
target_link_libraries(zelto PRIVATE zt_host zt_platform)
# The tool lends its error-information slot to the style modules it loads (platform/com/error_info.h).
target_link_options(zelto PRIVATE -Wl,--export-dynamic-symbol=ZtErrorInfoSlot)
if(TARGET CLI11::CLI11)
    target_link_libraries(zelto PRIVATE CLI11::CLI11)
endif()
