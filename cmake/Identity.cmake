# The application identifier, spelled here and nowhere else: the build config header, the desktop
# files and every installed file name take it from this variable. Also included by the AppDir
# script (packaging/make_appdir.cmake), which runs outside a configured build.
set(LUMETO_APP_ID es.lumeto.desktop)
