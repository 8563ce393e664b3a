// The channel data queue and the data-channel plugin that hands queued bodies to the page.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "bridge/types.hpp"
#include "bridge/plugin.hpp"

namespace lumeto::bridge {

// Pending result bodies (JSON text or raw bytes), keyed by a process-wide counter.
class ChannelQueue {
 public:
  // Stores `body` (a success response) and returns its id.
  std::uint64_t push(BridgeResponse body);
  // Removes and returns the body stored under `id`.
  std::optional<BridgeResponse> take(std::uint64_t id);
  std::size_t size() const;

 private:
  std::atomic<std::uint64_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::uint64_t, BridgeResponse> pending_;
};

// Plugin "__channel__" with the one command "fetch": reads the channel-id header and answers with
// the queued body.
class ChannelPlugin final : public Plugin {
 public:
  explicit ChannelPlugin(ChannelQueue& queue) : queue_(queue) {}
  std::string_view name() const override;
  bool handle_command(Invocation& invocation) override;

 private:
  ChannelQueue& queue_;
};

}  // namespace lumeto::bridge
