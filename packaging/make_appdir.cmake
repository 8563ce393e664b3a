# Lays out the AppDir, the one layout the AppImage is packed from: AppRun, the desktop entry and
# icon at the top, .DirIcon, and the program (marked "APP") with its desktop files under usr/,
# the same desktop entry file the Debian and RPM packages install.
#   cmake -DAPPDIR=... -DEXECUTABLE=... -DMARK_TOOL=... -DSOURCE_DIR=... [-DOBJCOPY=...]
#         -P make_appdir.cmake
# The executable is stripped of its symbol table and debug sections (with OBJCOPY, else the
# objcopy found on PATH), as in the other packages; everything the program reads at run time
# (its package-kind marker included) stays byte for byte.
cmake_minimum_required(VERSION 3.25)
foreach(var APPDIR EXECUTABLE MARK_TOOL SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_appdir: ${var} not given")
  endif()
endforeach()

include("${SOURCE_DIR}/cmake/Identity.cmake")
set(id ${LUMETO_APP_ID})
file(REMOVE_RECURSE "${APPDIR}")
file(MAKE_DIRECTORY "${APPDIR}/usr/bin" "${APPDIR}/usr/share/applications"
     "${APPDIR}/usr/share/metainfo")

set(exe "${APPDIR}/usr/bin/lumeto-desktop")
execute_process(COMMAND "${MARK_TOOL}" "${EXECUTABLE}" "${exe}" APP RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not mark the AppImage executable")
endif()
if(NOT OBJCOPY)
  find_program(OBJCOPY objcopy REQUIRED)
endif()
execute_process(COMMAND "${OBJCOPY}" --strip-all "${exe}" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${exe}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

file(COPY "${SOURCE_DIR}/packaging/AppRun" DESTINATION "${APPDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                      WORLD_EXECUTE)
# The same templates, filled the same way, as the Debian and RPM packages install.
configure_file("${SOURCE_DIR}/packaging/app.desktop.in" "${APPDIR}/${id}.desktop" @ONLY)
configure_file("${SOURCE_DIR}/packaging/app.desktop.in"
               "${APPDIR}/usr/share/applications/${id}.desktop" @ONLY)
configure_file("${SOURCE_DIR}/packaging/app.metainfo.xml.in"
               "${APPDIR}/usr/share/metainfo/${id}.metainfo.xml" @ONLY)
file(COPY_FILE "${SOURCE_DIR}/icons/128x128@2x.png" "${APPDIR}/${id}.png")
file(CREATE_LINK "${id}.png" "${APPDIR}/.DirIcon" SYMBOLIC)

foreach(pair IN ITEMS "32x32.png=32" "64x64.png=64" "128x128.png=128" "128x128@2x.png=256"
                      "icon.png=512")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  set(dir "${APPDIR}/usr/share/icons/hicolor/${size}x${size}/apps")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SOURCE_DIR}/icons/${file}" "${dir}/${id}.png")
endforeach()
