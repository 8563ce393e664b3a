#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop/program_start.hpp"
#include "platform/desktop/reveal.hpp"

namespace lumeto::desktop {
namespace {

namespace fs = std::filesystem;

TEST(RevealPaths, CanonicalFormsAndFileUrls) {
  // One missing path makes the whole call fail, even with a valid path beside it.
  auto missing = canonical_paths({"/", "/definitely/not/here"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  // Both inputs resolve to the root, and the duplicate is kept rather than merged.
  EXPECT_EQ(*canonical_paths({"/tmp/../", "/"}), (std::vector<std::string>{"/", "/"}));

  struct Case {
    const char* path;
    const char* url;
  };
  // Space, '%', '#', '?', backslash and each UTF-8 byte of a non-ASCII character are
  // percent-encoded, so ñ becomes %C3%B1. Brackets and the sub-delimiters in the fifth case stay
  // as they are.
  const Case cases[] = {
      {"/home/ana/a b.txt", "file:///home/ana/a%20b.txt"},
      {"/x/100%#?.txt", "file:///x/100%25%23%3F.txt"},
      {"/x/a\\b", "file:///x/a%5Cb"},
      {"/x/año", "file:///x/a%C3%B1o"},
      {"/x/[1];@=&+$,!~*'()", "file:///x/[1];@=&+$,!~*'()"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) EXPECT_EQ(*file_url_from_path(c.path), c.url) << c.path;
  // A path that is not absolute is refused rather than resolved against the working directory.
  EXPECT_EQ(file_url_from_path("relative").error(), "Failed to convert path to file:// url");
}

// Polls for a file the started program writes; the program runs on its own schedule.
std::string wait_for_file(const std::string& path) {
  // At most 1000 tries of 20 ms each, about 20 seconds, before giving up with an empty string.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    // A newline marks a whole report. A file that is missing or empty reads as an empty string and
    // keeps the loop going.
    if (s.str().find('\n') != std::string::npos) return s.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(StartDetached, RunsInItsOwnSessionWithNullStreams) {
  // mkdtemp replaces the XXXXXX in this buffer in place, so tmpl then names the created folder.
  char tmpl[] = "/tmp/lumeto-start-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string script = dir + "/report";
  {
    std::ofstream s(script);
    // Fields of /proc/<pid>/stat: 1 pid, 6 session.
    s << "#!/bin/sh\n"
         "set -- \"$1\" $(cat /proc/$$/stat)\n"
         "printf '%s %s %s %s\\n' \"$2\" \"$7\" \"$(readlink /proc/$$/fd/0)\" "
         "\"$(readlink /proc/$$/fd/2)\" > \"$1.tmp\"\n"
         "mv \"$1.tmp\" \"$1\"\n";
  }
  ::chmod(script.c_str(), 0755);
  const std::string out = dir + "/out";
  // The script takes its first argument as the report path, so out reaches it that way.
  ASSERT_TRUE(start_detached(script, out).ok());
  std::istringstream report(wait_for_file(out));
  long pid = 0, session = 0;
  std::string stdin_target, stderr_target;
  report >> pid >> session >> stdin_target >> stderr_target;
  EXPECT_EQ(session, pid);  // a session leader of its own
  EXPECT_EQ(stdin_target, "/dev/null");
  EXPECT_EQ(stderr_target, "/dev/null");

  struct Failure {
    std::string program;
    const char* text;
  };
  const std::string not_executable = dir + "/plain";
  // A regular file made with default permissions and no execute bit.
  std::ofstream(not_executable) << "x";
  const Failure failures[] = {
      {"lumeto-no-such-program", "No such file or directory"},
      {not_executable, "Permission denied"},
      {dir, "Permission denied"},
  };
  // Each of these fails in start_detached's own result rather than through the started program.
  for (const auto& f : failures) {
    auto r = start_detached(f.program, "x");
    ASSERT_FALSE(r.ok()) << f.program;
    EXPECT_EQ(r.error(), f.text) << f.program;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumeto::desktop
