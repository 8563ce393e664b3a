find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

pkg_check_modules(LUMETO_GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0 gio-unix-2.0)
pkg_check_modules(LUMETO_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 javascriptcoregtk-4.1
                  libsoup-3.0 gdk-pixbuf-2.0)
pkg_check_modules(LUMETO_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LUMETO_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

add_library(lumeto::glib ALIAS PkgConfig::LUMETO_GLIB)
add_library(lumeto::gtk ALIAS PkgConfig::LUMETO_GTK)
# ICU is loaded at run time (the copy the engine brings, see platform/icu_loader.hpp): the build
# needs its headers only, and the executable must not depend on one ICU version.
add_library(lumeto_icu_headers INTERFACE)
target_include_directories(lumeto_icu_headers INTERFACE ${LUMETO_ICU_INCLUDE_DIRS})
add_library(lumeto::icu ALIAS lumeto_icu_headers)
add_library(lumeto::brotli ALIAS PkgConfig::LUMETO_BROTLI)
