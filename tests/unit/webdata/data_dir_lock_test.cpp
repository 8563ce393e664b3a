/*
 * Tests DataDirLock::acquire, which creates a data directory and takes an exclusive lock on a file
 * inside it, returning either a lock handle or a LockError. A fixture gives each test a fresh
 * directory under /tmp and removes it afterwards, and flock(1) checks the lock from another
 * process. The tests cover permissions, holding the lock across a move, releasing it, child
 * programs not keeping it, unusable paths, and lock files that are not plain files.
 */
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

// environ is passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace lumeto::webdata {
namespace {

namespace fs = std::filesystem;

class DataDirLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/lumeto-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  // remove_all deletes planted links themselves without following them.
  void TearDown() override { fs::remove_all(root_); }

  // Whether another process can take the lock right now (flock(1) opens the file itself).
  bool other_process_can_lock(const std::string& dir) {
    // -n makes flock fail at once instead of waiting, and true runs only once the lock is taken,
    // so a zero status means the lock was free.
    std::string cmd = "flock -n '" + dir + "/" + kLockFileName + "' true";
    return std::system(cmd.c_str()) == 0;
  }

  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    return st.st_mode & 07777;
  }

  std::string root_;
};

TEST_F(DataDirLockTest, CreatesTheDirectoryOwnerOnlyAndTightensAnOldOne) {
  // The missing parents show that created parents are made 0700 as well as the directory itself.
  std::string dir = root_ + "/a/b/es.lumeto.desktop";
  {
    auto lock = DataDirLock::acquire(dir);
    ASSERT_TRUE(lock) << lock.error().cause;
    EXPECT_EQ(mode_of(root_ + "/a"), 0700u);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir + "/" + kLockFileName), 0600u);
  }
  // Loosening the existing directory to 0755 checks that acquire also tightens a directory it did
  // not create.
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
    // The lock must survive both the move and the end of the original's scope; only held.reset()
    // below releases it.
    held.emplace(std::move(*lock));  // the moved-from handle must not release it
  }
  auto second = DataDirLock::acquire(dir);
  // A second acquire is refused with kHeld even from the same process.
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
  // The child starts while the lock is held. If it inherited the lock's descriptor, flock would
  // still see the file locked after reset.
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  held.reset();
  EXPECT_TRUE(other_process_can_lock(dir));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(DataDirLockTest, UnusablePathsAreIoErrors) {
  // A plain file where a directory is needed, a path beneath a file, a relative path and an empty
  // path must all fail with kIo.
  std::ofstream(root_ + "/file") << "x";
  for (const std::string& dir :
       {root_ + "/file", root_ + "/file/sub", std::string("relative/d"), std::string()}) {
    auto lock = DataDirLock::acquire(dir);
    ASSERT_FALSE(lock) << dir;
    EXPECT_EQ(lock.error().kind, LockError::Kind::kIo) << dir;
  }
}

TEST_F(DataDirLockTest, ALockFileThatIsNotAPlainFileIsRefusedNeverFollowed) {
  struct Case {
    const char* what;
    // plant creates the bad lock file at lock and uses elsewhere as a link target where one is
    // needed.
    void (*plant)(const std::string& lock, const std::string& elsewhere);
    const char* cause_part;
  };
  const Case cases[] = {
      {"symbolic link to a missing file",
       [](const std::string& lock, const std::string& elsewhere) {
         ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
       },
       "lock is a symbolic link"},
      {"symbolic link to a file",
       [](const std::string& lock, const std::string& elsewhere) {
         std::ofstream(elsewhere) << "x";
         ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
       },
       "lock is a symbolic link"},
      {"directory", [](const std::string& lock, const std::string&) { fs::create_directory(lock); },
       "lock"},
      {"named pipe",
       [](const std::string& lock, const std::string&) {
         ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
       },
       "lock is not a regular file"},
  };
  // n gives each case its own directory and target, so no case sees another's leftovers.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = root_ + "/d" + std::to_string(n);
    std::string elsewhere = root_ + "/elsewhere" + std::to_string(n++);
    fs::create_directories(dir);
    c.plant(dir + "/" + kLockFileName, elsewhere);
    auto lock = DataDirLock::acquire(dir);
    ASSERT_FALSE(lock);
    // Each planted kind fails with kIo rather than kHeld.
    EXPECT_EQ(lock.error().kind, LockError::Kind::kIo);
    // The cause names the path, so a user knows what to remove.
    EXPECT_NE(lock.error().cause.find(dir + "/" + c.cause_part), std::string::npos)
        << lock.error().cause;
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)) && fs::is_symlink(elsewhere));
    if (std::string(c.what) == "symbolic link to a missing file") {
      // For the dangling link, elsewhere must still not exist afterwards; creating the lock file
      // through the link would have made it.
      EXPECT_FALSE(fs::exists(elsewhere)) << "the link was followed";
    }
  }
}

}  // namespace
}  // namespace lumeto::webdata
