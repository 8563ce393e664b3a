#include "platform/desktop/program_start.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/user_environment.hpp"

namespace lumeto::desktop {
namespace {

// Writes all of `n` bytes, retrying interrupted writes; only async-signal-safe calls.
void write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// In the grandchild: detach and run the program. Reports errno through `report` on failure.
[[noreturn]] void exec_detached(const char* program, char* const argv[], char* const envp[],
                                int report) {
  ::setsid();
  int null_in = ::open("/dev/null", O_RDONLY);
  int null_out = ::open("/dev/null", O_WRONLY);
  if (null_in < 0 || null_out < 0) {
    int err = errno;
    write_all(report, &err, sizeof err);
    ::_exit(127);
  }
  ::dup2(null_in, STDIN_FILENO);
  ::dup2(null_out, STDOUT_FILENO);
  ::dup2(null_out, STDERR_FILENO);
  if (null_in > STDERR_FILENO) ::close(null_in);
  if (null_out > STDERR_FILENO) ::close(null_out);
  ::execvpe(program, argv, envp);
  int err = errno;
  write_all(report, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

Status<> start_detached(const std::string& program, const std::string& argument) {
  // A NUL byte would cut the program name or its argument short.
  if (program.find('\0') != std::string::npos || argument.find('\0') != std::string::npos) {
    return error(std::strerror(EINVAL));
  }
  // Everything the children need is prepared here: after fork only async-signal-safe calls.
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                        nullptr};
  // The user's environment: the app's own overrides stay with the app.
  std::vector<std::string> env = user_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The write end closes on a successful exec, so EOF means the program runs; otherwise the
  // grandchild sends its errno.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return error(std::strerror(errno));

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error(std::strerror(err));
  }
  if (child == 0) {
    ::close(report[0]);
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int err = errno;
      write_all(report[1], &err, sizeof err);
      ::_exit(1);
    }
    if (grandchild == 0) exec_detached(program.c_str(), argv, envp.data(), report[1]);
    ::_exit(0);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  std::size_t got = 0;
  while (got < sizeof child_errno) {
    ssize_t r =
        ::read(report[0], reinterpret_cast<char*>(&child_errno) + got, sizeof child_errno - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(report[0]);
  if (got == sizeof child_errno) return error(std::strerror(child_errno));
  return ok();
}

}  // namespace lumeto::desktop
