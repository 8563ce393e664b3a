# Installation layout and packages: Debian and RPM packages through CPack, and an AppImage
# AppDir (target `appdir`). Every package carries its own package-kind code in the executable.
# The desktop entry and AppStream files are made from templates that take the application id.
set(LUMETO_DESKTOP_FILES ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/app.desktop.in
               ${LUMETO_DESKTOP_FILES}/${LUMETO_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/app.metainfo.xml.in
               ${LUMETO_DESKTOP_FILES}/${LUMETO_APP_ID}.metainfo.xml @ONLY)

# The marker lives in an object that nothing else may pull out of the static library; make the
# linker take it whatever the program calls.
target_link_options(lumeto-desktop PRIVATE "LINKER:--undefined=lumeto_package_kind_marker")
# Only libraries the program calls become its dependencies (Debian's compiler does this by
# default, others do not). ICU in particular is loaded at run time (the copy the engine brings),
# so neither the packages nor the AppImage name an ICU version.
target_link_options(lumeto-desktop PRIVATE "LINKER:--as-needed")

add_executable(lumeto_mark_package ${CMAKE_SOURCE_DIR}/settings/tools/mark_package.cpp)
target_include_directories(lumeto_mark_package PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(lumeto_mark_package PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/tools)

# ---- Installed files -------------------------------------------------------------------------
include(GNUInstallDirs)
install(TARGETS lumeto-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${LUMETO_DESKTOP_FILES}/${LUMETO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LUMETO_DESKTOP_FILES}/${LUMETO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(lumeto_icon_dirs)
foreach(pair IN ITEMS "32x32.png=32" "64x64.png=64" "128x128.png=128" "128x128@2x.png=256"
                      "icon.png=512")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${LUMETO_APP_ID}.png)
  list(APPEND lumeto_icon_dirs /usr/share/icons/hicolor/${size}x${size}
       /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()

# ---- CPack -----------------------------------------------------------------------------------
set(CPACK_GENERATOR "DEB;RPM")
set(CPACK_PACKAGE_NAME lumeto-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumeto — panel de negocio de escritorio")
set(CPACK_PACKAGE_DESCRIPTION "Lumeto — panel de negocio de escritorio")
set(CPACK_PACKAGE_VENDOR "Lumeto")
set(CPACK_PACKAGE_CONTACT "Lumeto")  # Debian packages need a maintainer field
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME lumeto-desktop-${PROJECT_VERSION})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/mark_package.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_control.cmake)
# The packages carry the executable without symbols or debug sections; the package-kind code is
# written after stripping.
set(CPACK_STRIP_FILES ON)
set(CPACK_LUMETO_MARK_TOOL ${CMAKE_BINARY_DIR}/tools/lumeto_mark_package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Spanish spelling dictionary, named as a suggestion: a system without it runs the app all
# the same (text fields are then left unmarked), and the package installs where only the
# engine's packages are at hand. (CPack drops weak RPM dependencies when rpm does not answer
# its probe, so the RPM names none.)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hunspell-es")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_DESCRIPTION "Lumeto — panel de negocio de escritorio")
# No /usr/lib/.build-id links: they belong to debug-info packaging, not to this package.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
# Directories owned by the base system stay out of the package's file list.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/icons /usr/share/icons/hicolor /usr/share/metainfo
    ${lumeto_icon_dirs})

include(CPack)

# ---- AppImage AppDir ---------------------------------------------------------------------------
# The one AppDir, in ${CMAKE_BINARY_DIR}/AppDir (target `appdir`); the AppImage is packed from it.
set(LUMETO_APPDIR ${CMAKE_BINARY_DIR}/AppDir)
set(LUMETO_APPDIR_STAMP ${CMAKE_BINARY_DIR}/AppDir.stamp)
file(GLOB lumeto_appdir_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/*
     ${CMAKE_SOURCE_DIR}/icons/*.png)
add_custom_command(OUTPUT ${LUMETO_APPDIR_STAMP}
  COMMAND ${CMAKE_COMMAND} -DAPPDIR=${LUMETO_APPDIR}
          -DEXECUTABLE=$<TARGET_FILE:lumeto-desktop>
          -DMARK_TOOL=$<TARGET_FILE:lumeto_mark_package> -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOBJCOPY=${CMAKE_OBJCOPY} -P ${CMAKE_SOURCE_DIR}/packaging/make_appdir.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMETO_APPDIR_STAMP}
  DEPENDS lumeto-desktop lumeto_mark_package ${lumeto_appdir_inputs}
          ${CMAKE_SOURCE_DIR}/cmake/Identity.cmake
  COMMENT "Laying out the AppImage AppDir in ${LUMETO_APPDIR}"
  VERBATIM)
add_custom_target(appdir DEPENDS ${LUMETO_APPDIR_STAMP})
