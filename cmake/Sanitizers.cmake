# `make test` builds everything with ASan and UBSan; a sanitizer report fails the test that hit it.
if(LUMETO_SANITIZE)
  # No vptr check: the toolkit's link flags export the executable's symbols (--export-dynamic), so
  # the engine's own calls into shared_ptr's out-of-line helpers land on our instrumented copies,
  # which then check the engine's objects (built without our RTTI) and report a type error that
  # is not there; under a flood of page messages that ends the app.
  set(san -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
          -fno-omit-frame-pointer)
  add_compile_options(${san})
  add_link_options(${san})
endif()
