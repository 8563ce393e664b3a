# The AppImage: `cmake --build <dir> --target appimage` writes
# <dir>/Lumeto_Pro_Desktop-<version>-<arch>.AppImage, our own runtime followed by a squashfs image
# of the AppDir (packaging/make_appdir.cmake). The executable inside is this build's lumeto-desktop,
# marked with package kind APP.
#
# Needs mksquashfs and the static libraries of squashfuse, FUSE 3 and the compressors; without
# them the target is not defined and the rest of the build is unaffected.

find_program(LUMETO_MKSQUASHFS mksquashfs PATHS /usr/sbin /sbin)
find_path(LUMETO_SQUASHFUSE_INCLUDE squashfuse/ll.h)
set(runtime_libs)
set(appimage_missing)
foreach(lib squashfuse_ll squashfuse fuse3 zstd lzma lz4 lzo2 z)
  find_library(LUMETO_STATIC_${lib} NAMES lib${lib}.a)
  if(LUMETO_STATIC_${lib})
    list(APPEND runtime_libs ${LUMETO_STATIC_${lib}})
  else()
    list(APPEND appimage_missing lib${lib}.a)
  endif()
endforeach()
if(NOT LUMETO_MKSQUASHFS)
  list(APPEND appimage_missing mksquashfs)
endif()
if(NOT LUMETO_SQUASHFUSE_INCLUDE)
  list(APPEND appimage_missing squashfuse/ll.h)
endif()
if(appimage_missing)
  message(STATUS "AppImage target left out; missing: ${appimage_missing}")
  return()
endif()

# ---- Runtime: static, without the sanitizers (they cannot be linked statically) ----------------
add_executable(lumeto-appimage-runtime EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/appimage/runtime/runtime.c)
set_target_properties(lumeto-appimage-runtime PROPERTIES
  COMPILE_OPTIONS "" LINK_OPTIONS "" C_STANDARD 11 C_EXTENSIONS ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/appimage)
target_compile_options(lumeto-appimage-runtime PRIVATE -Os ${LUMETO_COMMON_WARNINGS}
                       $<$<BOOL:${LUMETO_WERROR}>:-Werror>)
target_include_directories(lumeto-appimage-runtime PRIVATE ${LUMETO_SQUASHFUSE_INCLUDE})
target_link_options(lumeto-appimage-runtime PRIVATE -static -s)
target_link_libraries(lumeto-appimage-runtime PRIVATE ${runtime_libs} Threads::Threads ${CMAKE_DL_LIBS})
# "AI" and type 2 in the unused ELF identification bytes mark the file as an AppImage for
# desktop integration tools.
add_custom_command(TARGET lumeto-appimage-runtime POST_BUILD
  COMMAND sh -c "printf 'AI\\002' | dd of=\"$0\" bs=1 seek=8 conv=notrunc status=none"
          $<TARGET_FILE:lumeto-appimage-runtime>
  VERBATIM)

# ---- Image -------------------------------------------------------------------------------------
# Packed from the AppDir that cmake/Packaging.cmake lays out (target `appdir`).
if(NOT LUMETO_APPDIR_STAMP)
  message(STATUS "AppImage target left out: no AppDir (cmake/Packaging.cmake not included)")
  return()
endif()

set(LUMETO_APPIMAGE_FILE
    ${CMAKE_BINARY_DIR}/Lumeto_Pro_Desktop-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}.AppImage)
add_custom_command(OUTPUT ${LUMETO_APPIMAGE_FILE}
  COMMAND ${CMAKE_COMMAND} -DRUNTIME=$<TARGET_FILE:lumeto-appimage-runtime> -DAPPDIR=${LUMETO_APPDIR}
          -DMKSQUASHFS=${LUMETO_MKSQUASHFS} -DOUTPUT=${LUMETO_APPIMAGE_FILE}
          -P ${CMAKE_SOURCE_DIR}/appimage/pack.cmake
  DEPENDS lumeto-appimage-runtime ${LUMETO_APPDIR_STAMP} ${CMAKE_SOURCE_DIR}/appimage/pack.cmake
  COMMENT "Packing ${LUMETO_APPIMAGE_FILE}"
  VERBATIM)
add_custom_target(appimage DEPENDS ${LUMETO_APPIMAGE_FILE})
