// An exclusive lock on the web data directory, held for the life of the process: two engines on
// one directory lose each other's storage writes, so a second process must never open it.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace lumeto::webdata {

// The lock file inside the data directory.
inline constexpr const char* kLockFileName = "lock";

struct LockError {
  enum class Kind {
    kHeld,  // another process holds the directory
    kIo,    // the directory or its lock file cannot be made or opened
  } kind;
  std::string cause;  // for kIo, names the path it is about
};

// Creates `dir` (owner-only, parents too) and tightens an existing one to owner-only. The error
// names the path and the cause.
Status<> make_private_dir(const std::string& dir);

class DataDirLock {
 public:
  // Makes `dir` private (make_private_dir) and takes the lock without waiting. A lock file that
  // is a symbolic link or not a regular file is an error, never followed or skipped. The lock
  // file's descriptor is closed on exec, so programs the app starts never keep the directory locked
  // after it ends.
  static Result<DataDirLock, LockError> acquire(const std::string& dir);

  DataDirLock(DataDirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DataDirLock& operator=(DataDirLock&& other) noexcept;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace lumeto::webdata
