# One curated list of warnings for every target of the project (the program, its tools, tests and
# benchmarks); the sanitizer build that `make test` uses makes them errors. Included before any
# target is defined.
set(LUMETO_COMMON_WARNINGS -Wall -Wextra -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
set(LUMETO_CXX_WARNINGS ${LUMETO_COMMON_WARNINGS} -Wnon-virtual-dtor -Wold-style-cast)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${LUMETO_CXX_WARNINGS}>"
                    "$<$<COMPILE_LANGUAGE:C>:${LUMETO_COMMON_WARNINGS}>")
# Warnings are errors in every build type by default (the compiler is the pinned g++ 12 of
# tools/install-deps.sh); -DLUMETO_WERROR=OFF for another compiler whose new warnings should not
# stop a build. The suite builds Debug (sanitizers) and Release (package.debian13) this way.
option(LUMETO_WERROR "Treat compiler warnings as errors" ON)
if(LUMETO_WERROR)
  add_compile_options(-Werror)
endif()
