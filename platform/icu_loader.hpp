// ICU's common library, found at run time instead of linked. The engine links ICU, so a copy is
// normally loaded in the process already; taking that one makes IDNA agree with the engine, and
// the executable does not name one ICU version that newer systems no longer ship.
#pragma once

#include <string>
#include <string_view>

namespace lumeto::icu {

// The major version in an ICU common library's file name ("libicuuc.so.72",
// "/usr/lib/x86_64-linux-gnu/libicuuc.so.76.1"); 0 for any other name.
int soname_major(std::string_view path);

// Where to look, newest first, when the process holds no ICU yet.
inline constexpr int kNewestMajor = 150;
inline constexpr int kOldestMajor = 50;

struct Common {
  void* handle = nullptr;
  int major = 0;
  std::string path;  // as the dynamic linker reports it
};

// The ICU common library: the one already loaded in the process when there is one, else the
// newest that the dynamic linker finds. Loaded once, never unloaded; null when there is none.
const Common* common();

// The address of ICU function `name` ("uidna_openUTS46"): ICU exports it with its major version
// appended ("uidna_openUTS46_72") unless it was built without renaming. Null when missing.
void* function(const Common& lib, const char* name);

}  // namespace lumeto::icu
