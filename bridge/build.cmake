# Bridge build steps: the permission tables generator and the embedded page scripts.

# ---- Permission tables: bridge/permissions.txt -> generated/bridge/permission_tables.hpp -------
add_executable(lumeto_gen_permissions ${CMAKE_SOURCE_DIR}/bridge/tools/gen_permissions.cpp)

set(lumeto_permission_tables ${CMAKE_BINARY_DIR}/generated/bridge/permission_tables.hpp)
add_custom_command(
  OUTPUT ${lumeto_permission_tables}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/bridge
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:lumeto_gen_permissions> ${CMAKE_SOURCE_DIR}/bridge/permissions.txt
          ${lumeto_permission_tables}
  DEPENDS lumeto_gen_permissions ${CMAKE_SOURCE_DIR}/bridge/permissions.txt
  COMMENT "Generating permission tables"
  VERBATIM)

# ---- Page scripts: bridge/js/*.js -> generated/bridge/page_script_sources.hpp -----------------
set(lumeto_bridge_js
  marker transport metadata startup ipc_global path_plugin event_plugin drag_region)
set(lumeto_bridge_js_files)
foreach(name IN LISTS lumeto_bridge_js)
  list(APPEND lumeto_bridge_js_files ${CMAKE_SOURCE_DIR}/bridge/js/${name}.js)
endforeach()
set(lumeto_page_scripts ${CMAKE_BINARY_DIR}/generated/bridge/page_script_sources.hpp)
add_custom_command(
  OUTPUT ${lumeto_page_scripts}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${lumeto_page_scripts} -DJS_DIR=${CMAKE_SOURCE_DIR}/bridge/js
          "-DNAMES=${lumeto_bridge_js}" -P ${CMAKE_SOURCE_DIR}/bridge/embed_scripts.cmake
  DEPENDS ${lumeto_bridge_js_files} ${CMAKE_SOURCE_DIR}/bridge/embed_scripts.cmake
  COMMENT "Embedding bridge page scripts"
  VERBATIM)

set(lumeto_bridge_generated ${lumeto_permission_tables} ${lumeto_page_scripts})
