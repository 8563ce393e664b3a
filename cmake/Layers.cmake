# The layers, lowest first: a folder may include its own headers and those of the folders before it.
set(LUMETO_LAYERS platform settings webdata content bridge shell app)

# lumeto_layer(<name> SOURCES ... LINKS ...): the library of one folder. Its headers are found from
# an include root of its own ("platform/url.hpp"), which holds links to this folder and the ones
# below it only, so that including a header of a higher layer does not compile. Generated headers
# come from the build's generated/ folder.
function(lumeto_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/layer_include/${folder})
  file(MAKE_DIRECTORY ${root})
  foreach(layer IN LISTS LUMETO_LAYERS)
    if(NOT IS_SYMLINK ${root}/${layer})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
    endif()
    if(layer STREQUAL folder)
      break()
    endif()
  endforeach()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${root} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_LINKS})
endfunction()
