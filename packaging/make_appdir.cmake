# Lays out an AppImage AppDir: AppRun, the desktop entry and icon at the top, .DirIcon, and the
# program (marked "APP") with its desktop files under usr/.
#   cmake -DAPPDIR=... -DEXECUTABLE=... -DMARK_TOOL=... -DSOURCE_DIR=... -P make_appdir.cmake
set(id es.lumeto.desktop)
file(REMOVE_RECURSE "${APPDIR}")
file(MAKE_DIRECTORY "${APPDIR}/usr/bin" "${APPDIR}/usr/share/applications"
     "${APPDIR}/usr/share/metainfo")

execute_process(COMMAND "${MARK_TOOL}" "${EXECUTABLE}" "${APPDIR}/usr/bin/lumeto-desktop" APP
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not mark the AppImage executable")
endif()

file(COPY "${SOURCE_DIR}/packaging/AppRun" DESTINATION "${APPDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                      WORLD_EXECUTE)
file(COPY "${SOURCE_DIR}/packaging/${id}.desktop" DESTINATION "${APPDIR}")
file(COPY "${SOURCE_DIR}/packaging/${id}.desktop" DESTINATION "${APPDIR}/usr/share/applications")
file(COPY "${SOURCE_DIR}/packaging/${id}.metainfo.xml" DESTINATION "${APPDIR}/usr/share/metainfo")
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
