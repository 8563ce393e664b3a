// Whether the engine's web-process sandbox (bubblewrap) can run here, found out in the background
// while the rest of start-up goes on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::webdata {

// The engine starts bubblewrap from this fixed path, whatever PATH says.
inline constexpr std::string_view kBubblewrapPath = "/usr/bin/bwrap";

// A throw-away bubblewrap run that asks for the namespaces the engine asks for its web processes
// (mount, pid, network, ipc, uts) and runs `true` in them. Where this fails, so would every web
// process.
std::vector<std::string> sandbox_probe_command(std::string_view bwrap = kBubblewrapPath);

// One probe program running in the background: start() returns at once, join() waits for it.
class ProcessProbe {
 public:
  // Most of the program's standard error that is kept for the diagnostic; the rest is drained.
  static constexpr std::size_t kMaxErrorText = 512;

  // Starts `argv` (an absolute program path first) with standard input and output on the null
  // device and standard error captured. Never blocks on the program.
  static ProcessProbe start(const std::vector<std::string>& argv);

  ProcessProbe(ProcessProbe&& other) noexcept;
  ProcessProbe& operator=(ProcessProbe&&) = delete;
  ProcessProbe(const ProcessProbe&) = delete;
  ~ProcessProbe();  // a probe never joined is killed and reaped

  // Waits at most `limit` for the program. Ok when it ran and exited with status 0; otherwise why
  // not (its first line of standard error, its exit status or signal, or why it could not start).
  // A program still running at the limit is killed. Only the first call waits.
  Status<> join(std::chrono::milliseconds limit);

  // Whether join() gave up at its limit: the program neither succeeded nor failed.
  bool timed_out() const { return timed_out_; }

 private:
  ProcessProbe() = default;
  void kill_and_reap();

  pid_t pid_ = -1;
  int error_fd_ = -1;
  bool joined_ = false;
  bool timed_out_ = false;
  Status<> outcome_ = ok();
};

// Process-wide: starts the probe of the engine's sandbox once. Cheap; returns at once.
void start_sandbox_probe();

// The line a user reads when web content runs without the sandbox: what happened, why, and what
// to install or enable. `bwrap_installed` tells a missing bubblewrap from one that cannot run.
std::string unsandboxed_line(bool bwrap_installed, std::string_view cause);

// Writes `line` to standard error, the first time only in this process: a user learns once that
// web content runs without the sandbox, whichever check found it out.
void report_unsandboxed(std::string_view line);

// Whether web processes may run in the engine's sandbox: joins the probe (starting it first if
// nobody did). The first call that finds the sandbox unusable says so (report_unsandboxed). A probe
// that is merely slow (a loaded machine) keeps the sandbox on: bubblewrap fails fast where it
// cannot run.
bool sandbox_usable();

}  // namespace lumeto::webdata
