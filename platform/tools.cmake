# Host tools built from platform/tools/.

# lumeto-url: the URL parser on the command line (JSON Lines in and out).
add_executable(lumeto-url ${CMAKE_SOURCE_DIR}/platform/tools/lumeto_url.cpp)
target_link_libraries(lumeto-url PRIVATE lumeto_core)
set_target_properties(lumeto-url PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
lumeto_warnings(lumeto-url)
