# Lays out an AppDir:
#   AppRun, es.lumeto.desktop.desktop, es.lumeto.desktop.png, .DirIcon, usr/bin/lumeto-desktop
# cmake -DEXECUTABLE=<exe> -DDESKTOP=<entry> -DICON=<png> -DAPPRUN=<script> -DAPPDIR=<dir>
#       [-DOBJCOPY=<objcopy>] -P make_appdir.cmake
# With OBJCOPY the executable's debug sections are left out of the image; everything the
# program reads at run time (its package-kind marker included) stays byte for byte.
cmake_minimum_required(VERSION 3.25)
if(NOT APPDIR)
  message(FATAL_ERROR "make_appdir: APPDIR not given")
endif()
foreach(var EXECUTABLE DESKTOP ICON APPRUN)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "make_appdir: ${var} not found: '${${var}}'")
  endif()
endforeach()

set(id es.lumeto.desktop)
file(REMOVE_RECURSE "${APPDIR}")
file(MAKE_DIRECTORY "${APPDIR}/usr/bin")

file(COPY_FILE "${APPRUN}" "${APPDIR}/AppRun")
file(CHMOD "${APPDIR}/AppRun" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${DESKTOP}" "${APPDIR}/${id}.desktop")
file(COPY_FILE "${ICON}" "${APPDIR}/${id}.png")
file(CREATE_LINK "${id}.png" "${APPDIR}/.DirIcon" SYMBOLIC)

set(exe "${APPDIR}/usr/bin/lumeto-desktop")
if(OBJCOPY)
  execute_process(COMMAND "${OBJCOPY}" --strip-debug "${EXECUTABLE}" "${exe}" COMMAND_ERROR_IS_FATAL ANY)
else()
  file(COPY_FILE "${EXECUTABLE}" "${exe}")
endif()
file(CHMOD "${exe}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
