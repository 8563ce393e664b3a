# lumeto_layer(<name> SOURCES ... LINKS ...): the library of one folder. Its headers are found from
# the source root ("platform/url.hpp"), generated ones from the build's generated/ folder.
function(lumeto_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  lumeto_warnings(${name})
endfunction()
