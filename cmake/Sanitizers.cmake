# `make test` builds everything with ASan and UBSan; a sanitizer report fails the test that hit it.
if(LUMETO_SANITIZE)
  set(san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${san})
  add_link_options(${san})
endif()
