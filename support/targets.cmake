# The XML layer reads data files through libxml2.
find_package(LibXml2 REQUIRED)
target_link_libraries(zt_support PUBLIC LibXml2::LibXml2)

# Scrambles or descrambles a data file with the key file (the operation is its own inverse).
add_executable(zelto-scramble ${CMAKE_SOURCE_DIR}/support/tools/zelto-scramble.cpp)
target_link_libraries(zelto-scramble PRIVATE zt_support)
