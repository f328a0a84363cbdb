# The command-line host. It reaches the styles only through the registry, never by linking them.
find_package(CLI11 CONFIG QUIET)
add_executable(zelto ${CMAKE_SOURCE_DIR}/host/tools/zelto.cpp)
target_link_libraries(zelto PRIVATE zt_host zt_platform)
if(TARGET CLI11::CLI11)
    target_link_libraries(zelto PRIVATE CLI11::CLI11)
endif()
