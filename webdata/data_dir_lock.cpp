#include "webdata/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumeto::webdata {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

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

Result<DataDirLock, LockError> DataDirLock::acquire(const std::string& dir) {
  using Kind = LockError::Kind;
  if (dir.empty() || dir.front() != '/') return Err{LockError{Kind::kIo, "not an absolute path"}};
  int err = 0;
  if (!make_dirs(dir, err)) return Err{LockError{Kind::kIo, errno_text(err)}};
  // The directory holds the session cookies: owner-only, also when an older run left it wider.
  ::chmod(dir.c_str(), 0700);
  std::string path = dir + "/" + kLockFileName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Err{LockError{Kind::kIo, errno_text(errno)}};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int lock_err = errno;
    ::close(fd);
    if (lock_err == EWOULDBLOCK) return Err{LockError{Kind::kHeld, errno_text(lock_err)}};
    return Err{LockError{Kind::kIo, errno_text(lock_err)}};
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
