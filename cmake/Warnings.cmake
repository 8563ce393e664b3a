# One curated list of warnings for every target of the project (the program, its tools, tests and
# benchmarks); the sanitizer build that `make test` uses makes them errors. Included before any
# target is defined.
set(LUMETO_COMMON_WARNINGS -Wall -Wextra -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
set(LUMETO_CXX_WARNINGS ${LUMETO_COMMON_WARNINGS} -Wnon-virtual-dtor -Wold-style-cast)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${LUMETO_CXX_WARNINGS}>"
                    "$<$<COMPILE_LANGUAGE:C>:${LUMETO_COMMON_WARNINGS}>")
if(LUMETO_SANITIZE)
  add_compile_options(-Werror)
endif()
