#include "webdata/data_dir_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

extern char** environ;

namespace lumeto::webdata {
namespace {

namespace fs = std::filesystem;

class DataDirLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumeto-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Whether another process can take the lock right now (flock(1) opens the file itself).
  bool other_process_can_lock(const std::string& dir) {
    std::string cmd = "flock -n '" + dir + "/" + kLockFileName + "' true";
    return std::system(cmd.c_str()) == 0;
  }

  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string root_;
};

TEST_F(DataDirLockTest, CreatesTheDirectoryOwnerOnlyAndTightensAnOldOne) {
  std::string dir = root_ + "/a/b/es.lumeto.desktop";
  {
    auto lock = DataDirLock::acquire(dir);
    ASSERT_TRUE(lock) << lock.error().cause;
    EXPECT_EQ(mode_of(root_ + "/a"), 0700u);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir + "/" + kLockFileName), 0600u);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  auto again = DataDirLock::acquire(dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(DataDirLockTest, HeldUntilReleasedAgainstThisAndOtherProcesses) {
  std::string dir = root_ + "/d";
  std::optional<DataDirLock> held;
  {
    auto lock = DataDirLock::acquire(dir);
    ASSERT_TRUE(lock);
    held.emplace(std::move(*lock));  // the moved-from handle must not release it
  }
  auto second = DataDirLock::acquire(dir);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockError::Kind::kHeld);
  EXPECT_FALSE(other_process_can_lock(dir));

  held.reset();
  EXPECT_TRUE(other_process_can_lock(dir));
  EXPECT_TRUE(DataDirLock::acquire(dir));
}

TEST_F(DataDirLockTest, ProgramsStartedWhileHeldDoNotKeepIt) {
  std::string dir = root_ + "/d";
  std::optional<DataDirLock> held;
  {
    auto lock = DataDirLock::acquire(dir);
    ASSERT_TRUE(lock);
    held.emplace(std::move(*lock));
  }
  pid_t child = 0;
  char arg0[] = "sleep";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  held.reset();
  EXPECT_TRUE(other_process_can_lock(dir));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(DataDirLockTest, UnusablePathsAreIoErrors) {
  std::ofstream(root_ + "/file") << "x";
  for (const std::string& dir : {root_ + "/file", root_ + "/file/sub", std::string("relative/d"),
                                 std::string()}) {
    auto lock = DataDirLock::acquire(dir);
    ASSERT_FALSE(lock) << dir;
    EXPECT_EQ(lock.error().kind, LockError::Kind::kIo) << dir;
  }
}

}  // namespace
}  // namespace lumeto::webdata
