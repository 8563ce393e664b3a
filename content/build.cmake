# Packs the front-end folder (splash/) into the executable: a host tool compresses every regular
# file to one Brotli stream and writes the table plus its perfect-hash slots as C++ source.
add_executable(lumeto_pack_assets
  ${CMAKE_SOURCE_DIR}/content/tools/pack_assets.cpp
  ${CMAKE_SOURCE_DIR}/content/asset_hash.cpp)
target_include_directories(lumeto_pack_assets PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(lumeto_pack_assets PRIVATE PkgConfig::LUMETO_BROTLI)

set(LUMETO_LOCAL_CONTENT_DIR ${CMAKE_SOURCE_DIR}/splash)
file(GLOB_RECURSE local_content_files CONFIGURE_DEPENDS ${LUMETO_LOCAL_CONTENT_DIR}/*)
set(assets_cpp ${CMAKE_BINARY_DIR}/generated/content/builtin_assets.cpp)
add_custom_command(
  OUTPUT ${assets_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/content
  COMMAND lumeto_pack_assets ${LUMETO_LOCAL_CONTENT_DIR} ${assets_cpp}
  DEPENDS lumeto_pack_assets ${local_content_files}
  COMMENT "Packing the built-in assets"
  VERBATIM)
set(lumeto_asset_sources ${assets_cpp})
