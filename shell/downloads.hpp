// The run's downloads, as the window shows them: plain state and the Spanish texts that describe
// it. The toolkit side (engine signals, the downloads bar) is downloads_gtk.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lumeto::shell {

enum class DownloadState { kStarting, kRunning, kDone, kFailed, kCancelled };

enum class DownloadFailure {
  kNone,
  kFolderNotWritable,
  kNoSpace,
  kNetwork,
  kTooMany,
  kNoFreeName,
  kOther,
};

struct DownloadEntry {
  std::uint64_t id = 0;
  std::string name;  // as saved (or to be saved); the suggested one until the target is claimed
  std::string path;  // the claimed target; empty before
  DownloadState state = DownloadState::kStarting;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // from the response's length, when it gave one
  DownloadFailure failure = DownloadFailure::kNone;

  bool active() const {
    return state == DownloadState::kStarting || state == DownloadState::kRunning;
  }
};

// Every download of this run, newest last. Bounded: at most kMaxActive run at once (a further one
// is refused and shown as such) and at most kMaxKept are remembered, the oldest ended ones going
// first.
class DownloadList {
 public:
  static constexpr std::size_t kMaxActive = 5;
  static constexpr std::size_t kMaxKept = 30;

  // A new download named `name` as the page suggested it: its id, in state kStarting, or in
  // kFailed (kTooMany) when kMaxActive are already running.
  DownloadEntry& add(std::string name);

  DownloadEntry* find(std::uint64_t id);
  const std::deque<DownloadEntry>& entries() const { return entries_; }
  std::size_t active_count() const;

  // Forgets every ended download (the bar's "clear" button).
  void forget_ended();

 private:
  void trim();

  std::deque<DownloadEntry> entries_;
  std::uint64_t next_id_ = 1;
};

// "1,5 MB", "820 kB", "12 bytes": decimal units with a Spanish decimal comma.
std::string size_text(std::uint64_t bytes);

// The line under a download's name: "Descargando: 1,2 MB de 3,4 MB", "Completada: 3,4 MB",
// "Cancelada", "Error: ...".
std::string status_text(const DownloadEntry& entry);

// The reason of a failure, as the user reads it.
std::string failure_text(DownloadFailure failure);

}  // namespace lumeto::shell
