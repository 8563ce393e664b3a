# The default window icon is compiled in as raw RGBA, decoded from icons/32x32.png at build time
# by a small host tool, so the running program hands pixels straight to the toolkit.
pkg_check_modules(LUMETO_PNG REQUIRED IMPORTED_TARGET libpng)

add_executable(lumeto_embed_icon ${CMAKE_SOURCE_DIR}/icons/tools/embed_icon.cpp)
target_link_libraries(lumeto_embed_icon PRIVATE PkgConfig::LUMETO_PNG)

set(icon_cpp ${CMAKE_BINARY_DIR}/generated/icons/default_icon_pixels.cpp)
set(icon_hpp ${CMAKE_BINARY_DIR}/generated/icons/default_icon_pixels.hpp)
add_custom_command(
  OUTPUT ${icon_cpp} ${icon_hpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/icons
  COMMAND lumeto_embed_icon ${CMAKE_SOURCE_DIR}/icons/32x32.png ${icon_cpp} ${icon_hpp}
  DEPENDS lumeto_embed_icon ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding the default window icon"
  VERBATIM)
set(lumeto_icon_sources ${icon_cpp} ${icon_hpp})
