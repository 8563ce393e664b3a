# The AppImage: `cmake --build <dir> --target appimage` writes
# <dir>/Lumeto_Pro_Desktop-<version>-<arch>.AppImage, our own runtime followed by a squashfs image
# of the AppDir. The executable inside is this build's lumeto-desktop, package-kind code and all.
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
target_compile_options(lumeto-appimage-runtime PRIVATE -Os -Wall -Wextra)
target_include_directories(lumeto-appimage-runtime PRIVATE ${LUMETO_SQUASHFUSE_INCLUDE})
target_link_options(lumeto-appimage-runtime PRIVATE -static -s)
target_link_libraries(lumeto-appimage-runtime PRIVATE ${runtime_libs} Threads::Threads ${CMAKE_DL_LIBS})
# "AI" and type 2 in the unused ELF identification bytes mark the file as an AppImage for
# desktop integration tools.
add_custom_command(TARGET lumeto-appimage-runtime POST_BUILD
  COMMAND sh -c "printf 'AI\\002' | dd of=\"$0\" bs=1 seek=8 conv=notrunc status=none"
          $<TARGET_FILE:lumeto-appimage-runtime>
  VERBATIM)

# ---- AppDir and image --------------------------------------------------------------------------
set(appimage_icon ${CMAKE_SOURCE_DIR}/icons/icon.png)
if(NOT EXISTS ${appimage_icon})
  # No icon set in the tree yet: draw a stand-in.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(appimage_icon ${CMAKE_BINARY_DIR}/appimage/placeholder-icon.png)
  add_custom_command(OUTPUT ${appimage_icon}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/appimage/placeholder_icon.py ${appimage_icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/appimage/placeholder_icon.py
    VERBATIM)
endif()

set(appimage_appdir ${CMAKE_BINARY_DIR}/appimage/AppDir)
set(appimage_stamp ${CMAKE_BINARY_DIR}/appimage/AppDir.stamp)
set(appimage_desktop ${CMAKE_SOURCE_DIR}/appimage/es.lumeto.desktop.desktop)
set(appimage_apprun ${CMAKE_SOURCE_DIR}/appimage/AppRun)
add_custom_command(OUTPUT ${appimage_stamp}
  COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:lumeto-desktop> -DDESKTOP=${appimage_desktop}
          -DICON=${appimage_icon} -DAPPRUN=${appimage_apprun} -DAPPDIR=${appimage_appdir}
          -DOBJCOPY=${CMAKE_OBJCOPY} -P ${CMAKE_SOURCE_DIR}/appimage/make_appdir.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${appimage_stamp}
  DEPENDS lumeto-desktop ${appimage_desktop} ${appimage_icon} ${appimage_apprun}
          ${CMAKE_SOURCE_DIR}/appimage/make_appdir.cmake
  COMMENT "Laying out the AppDir"
  VERBATIM)

set(LUMETO_APPIMAGE_FILE
    ${CMAKE_BINARY_DIR}/Lumeto_Pro_Desktop-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}.AppImage)
add_custom_command(OUTPUT ${LUMETO_APPIMAGE_FILE}
  COMMAND ${CMAKE_COMMAND} -DRUNTIME=$<TARGET_FILE:lumeto-appimage-runtime> -DAPPDIR=${appimage_appdir}
          -DMKSQUASHFS=${LUMETO_MKSQUASHFS} -DOUTPUT=${LUMETO_APPIMAGE_FILE}
          -P ${CMAKE_SOURCE_DIR}/appimage/pack.cmake
  DEPENDS lumeto-appimage-runtime ${appimage_stamp} ${CMAKE_SOURCE_DIR}/appimage/pack.cmake
  COMMENT "Packing ${LUMETO_APPIMAGE_FILE}"
  VERBATIM)
add_custom_target(appimage DEPENDS ${LUMETO_APPIMAGE_FILE})
