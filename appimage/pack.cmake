# Makes the AppImage file: the runtime followed by a squashfs image of the AppDir.
# cmake -DRUNTIME=<runtime> -DAPPDIR=<dir> -DMKSQUASHFS=<mksquashfs> -DOUTPUT=<file> -P pack.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var RUNTIME APPDIR MKSQUASHFS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pack: ${var} not given")
  endif()
endforeach()

set(squashfs "${OUTPUT}.squashfs")
file(REMOVE "${squashfs}" "${OUTPUT}")
# Owned by root, no build-machine times: the same AppDir always gives the same image.
execute_process(
  COMMAND "${MKSQUASHFS}" "${APPDIR}" "${squashfs}" -noappend -all-root -no-xattrs -comp zstd
          -mkfs-time 0 -all-time 0 -quiet -no-progress
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${RUNTIME}" "${squashfs}" OUTPUT_FILE "${OUTPUT}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${squashfs}")
file(CHMOD "${OUTPUT}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
