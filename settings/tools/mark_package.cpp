// Packaging tool: writes a package-kind code into a copy of the executable. The marker's prefix
// occurs exactly once in the program, so the three bytes after it are the code.
//
//   mark_package <input executable> <output file> <CODE>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/package_kind.hpp"

namespace {

// Prints the message to stderr and returns 1, so main can return it as the exit status.
int fail(const std::string& message) {
  std::fprintf(stderr, "mark_package: %s\n", message.c_str());
  return 1;
}

// Checks both the requested code and the code already after the prefix.
bool is_code(std::string_view code) {
  if (code.size() != 3) return false;
  for (char c : code) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using lumeto::settings::kPackageKindPrefix;
  if (argc != 4) return fail("usage: mark_package <input executable> <output file> <CODE>");
  const std::string code = argv[3];
  if (!is_code(code)) return fail("the code must be three capital letters, got \"" + code + "\"");

  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // istreambuf_iterator never sets the stream's state flags, so this catches a file that failed to
  // open.
  if (!in.good() && !in.eof()) return fail(std::string(argv[1]) + ": cannot read");

  const std::size_t at = bytes.find(kPackageKindPrefix);
  if (at == std::string::npos) return fail(std::string(argv[1]) + ": no package-kind marker");
  // A second occurrence would leave it uncertain which three bytes are the code.
  if (bytes.find(kPackageKindPrefix, at + 1) != std::string::npos) {
    return fail(std::string(argv[1]) + ": the marker prefix occurs more than once");
  }
  const std::size_t code_at = at + kPackageKindPrefix.size();
  if (code_at + 3 > bytes.size() || !is_code(std::string_view(bytes).substr(code_at, 3))) {
    return fail(std::string(argv[1]) + ": the marker has no code after its prefix");
  }
  // Same length, so the file size and every other offset stay as they were.
  bytes.replace(code_at, 3, code);

  struct stat info {};
  const bool have_mode = ::stat(argv[1], &info) == 0;
  // Writing beside the output and then renaming means argv[2] is either the old file or the whole
  // new one.
  const std::string temporary = std::string(argv[2]) + ".marking";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail(temporary + ": cannot write");
  }
  // Keeps the input's permission bits, execute included; if stat failed, the file keeps the mode
  // it was created with.
  if (have_mode) ::chmod(temporary.c_str(), info.st_mode & 07777);
  if (std::rename(temporary.c_str(), argv[2]) != 0)
    return fail(std::string(argv[2]) + ": cannot replace");
  return 0;
}
