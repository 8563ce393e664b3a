// The channel data queue and the data-channel plugin that hands queued bodies to the page.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_table.hpp"
#include "bridge/document.hpp"
#include "bridge/plugin.hpp"
#include "bridge/types.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {

// One document of one web view: the view's label and the number of what it shows.
struct DocumentRef {
  std::string webview;
  DocumentNumber document{};
  bool operator==(const DocumentRef&) const = default;
};

// Which documents have had their line about requests with a wrong invoke key: one line per
// document, however many such requests it sends.
class WrongKeyWarnings {
 public:
  // True the first time it is asked for `document` (and never again for earlier documents).
  bool first(const DocumentRef& document);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DocumentNumber> warned_;  // by web view: the last document warned about
};

// Pending result bodies (JSON text or raw bytes), keyed by a process-wide counter, each owned
// by the document it was made for.
class ChannelQueue {
 public:
  // Stores `body` (a success response) for `owner` and returns its id.
  std::uint64_t push(BridgeResponse body, DocumentRef owner = {});
  // Removes and returns the body stored under `id`, only when `asker` is its owner.
  std::optional<BridgeResponse> take(std::uint64_t id, const DocumentRef& asker = {});
  // Drops every body of `webview` (it shows a new document).
  void drop_webview(const std::string& webview);
  std::size_t size() const;

 private:
  struct Entry {
    DocumentRef owner;
    BridgeResponse body;
  };
  std::atomic<std::uint64_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> pending_;
};

// Plugin "__channel__" with the one command "fetch": reads the channel-id header and answers with
// the queued body.
class ChannelPlugin final : public Plugin {
 public:
  explicit ChannelPlugin(ChannelQueue& queue) : queue_(queue) {}
  std::string_view name() const override;
  bool handle_command(Invocation& invocation) override;

 private:
  void fetch(Invocation& invocation);
  Result<BridgeResponse> take(const Invocation& invocation);

  struct Commands;  // the command table, in the .cpp

  ChannelQueue& queue_;
};

}  // namespace lumeto::bridge
