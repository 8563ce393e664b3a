#include "webdata/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumeto::webdata {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// mkdir -p with mode 0700 for every directory it creates.
bool make_dirs(const std::string& dir, int& err) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      err = errno;
      return false;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace

Status<> make_private_dir(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') return error(dir + ": not an absolute path");
  int err = 0;
  if (!make_dirs(dir, err)) return error(dir + ": " + errno_text(err));
  // Owner-only, also when an older run left it wider.
  if (::chmod(dir.c_str(), 0700) != 0) return error(dir + ": " + errno_text(errno));
  return ok();
}

Result<DataDirLock, LockError> DataDirLock::acquire(const std::string& dir) {
  using Kind = LockError::Kind;
  // The directory holds the session cookies.
  if (auto made = make_private_dir(dir); !made) return Err{LockError{Kind::kIo, made.error()}};
  std::string path = dir + "/" + kLockFileName;
  // Never followed: a link could point the lock anywhere, and two processes would not meet there.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    int open_err = errno;
    if (open_err == ELOOP) return Err{LockError{Kind::kIo, path + " is a symbolic link"}};
    return Err{LockError{Kind::kIo, path + ": " + errno_text(open_err)}};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err{LockError{Kind::kIo, path + " is not a regular file"}};
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int lock_err = errno;
    ::close(fd);
    if (lock_err == EWOULDBLOCK) return Err{LockError{Kind::kHeld, errno_text(lock_err)}};
    return Err{LockError{Kind::kIo, path + ": " + errno_text(lock_err)}};
  }
  return DataDirLock(fd);
}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  // Closing the only descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lumeto::webdata
