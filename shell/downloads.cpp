/*
 * Keeps the run's download entries and turns them into the Spanish texts the bar shows. add gives
 * each entry the next id from next_id_ and refuses it up front when kMaxActive entries are already
 * active. trim then drops the oldest ended entries beyond kMaxKept. find, active_count and
 * forget_ended each scan the deque linearly. size_text, failure_text and status_text only format.
 */
#include "shell/downloads.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace lumeto::shell {

// Room is counted before the new entry is added: with 5 active, a sixth is stored as kFailed with
// kTooMany. The reference is taken after trim, because erasing inside a deque can invalidate
// references.
DownloadEntry& DownloadList::add(std::string name) {
  const bool room = active_count() < kMaxActive;
  DownloadEntry entry;
  entry.id = next_id_++;
  entry.name = std::move(name);
  if (!room) {
    entry.state = DownloadState::kFailed;
    entry.failure = DownloadFailure::kTooMany;
  }
  entries_.push_back(std::move(entry));
  trim();
  return entries_.back();
}

DownloadEntry* DownloadList::find(std::uint64_t id) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [id](const DownloadEntry& e) { return e.id == id; });
  // The pointer stays valid only until the list next changes.
  return it == entries_.end() ? nullptr : &*it;
}

std::size_t DownloadList::active_count() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const DownloadEntry& e) { return e.active(); }));
}

void DownloadList::forget_ended() {
  std::erase_if(entries_, [](const DownloadEntry& e) { return !e.active(); });
}

void DownloadList::trim() {
  // Active ones are never forgotten, and there are at most kMaxActive + 1 of those.
  while (entries_.size() > kMaxKept) {
    auto ended = std::find_if(entries_.begin(), entries_.end(),
                              [](const DownloadEntry& e) { return !e.active(); });
    if (ended == entries_.end()) break;
    entries_.erase(ended);
  }
}

std::string size_text(std::uint64_t bytes) {
  // Under 1000 bytes the count is plain, with the singular only for exactly 1.
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr std::array<const char*, 4> kUnits = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Steps up a unit at 999.95 so that rounding never prints "1000": 999,960 bytes gives 0.99996
  // MB, shown as "1,0 MB". Past TB the value simply stays in TB.
  while (value >= 999.95 && unit + 1 < kUnits.size()) {
    value /= 1000.0;
    ++unit;
  }
  std::array<char, 32> text{};
  // One decimal below 100, none above, as file managers show sizes.
  std::snprintf(text.data(), text.size(), value < 99.95 ? "%.1f" : "%.0f", value);
  std::string out(text.data());
  std::replace(out.begin(), out.end(), '.', ',');
  return out + " " + kUnits[unit];
}

std::string failure_text(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::kFolderNotWritable:
      return "no se puede escribir en la carpeta de descargas";
    case DownloadFailure::kNoSpace:
      return "no queda espacio en el disco";
    case DownloadFailure::kNetwork:
      return "se ha cortado la conexi\u00f3n";
    case DownloadFailure::kTooMany:
      return "hay demasiadas descargas a la vez";
    case DownloadFailure::kNoFreeName:
      return "ya existen demasiados archivos con este nombre";
    // No reason, or an unknown one, falls through to the generic text below.
    case DownloadFailure::kNone:
    case DownloadFailure::kOther:
      break;
  }
  return "no se ha podido guardar el archivo";
}

std::string status_text(const DownloadEntry& entry) {
  switch (entry.state) {
    case DownloadState::kStarting:
      return "Preparando la descarga\u2026";
    case DownloadState::kRunning: {
      std::string out = "Descargando: " + size_text(entry.received);
      // The total is added only when it is known and not already passed, so the text never reads
      // like "5 MB de 3 MB".
      if (entry.total && *entry.total >= entry.received) {
        out.append(" de ").append(size_text(*entry.total));
      }
      return out;
    }
    case DownloadState::kDone:
      return "Completada: " + size_text(entry.received);
    case DownloadState::kCancelled:
      return "Cancelada";
    case DownloadState::kFailed:
      return "Error: " + failure_text(entry.failure);
  }
  return {};
}

}  // namespace lumeto::shell
