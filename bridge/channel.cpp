/*
 * Holds bridge state shared across threads. WrongKeyWarnings keeps, per web view, the newest
 * document already warned about a wrong invoke key. ChannelQueue keeps responses under numeric ids
 * until their owning document fetches them, and a successful take removes the entry.
 * ChannelPlugin's fetch command reads the id from a request header, parses it as decimal and takes
 * the entry for the asking view and document. Each queue and warning method holds the object's
 * mutex.
 */
#include "bridge/channel.hpp"

#include <utility>

#include "bridge/scheme.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {

bool WrongKeyWarnings::first(const DocumentRef& document) {
  std::lock_guard lock(mutex_);
  auto [it, added] = warned_.try_emplace(document.webview, document.document);
  if (added) return true;
  // A late request of an earlier document has had its line with that document.
  if (document.document <= it->second) return false;
  it->second = document.document;
  return true;
}

std::uint64_t ChannelQueue::push(BridgeResponse body, DocumentRef owner) {
  // The id is drawn before locking; relaxed order suffices because only uniqueness is needed.
  std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  pending_.emplace(id, Entry{std::move(owner), std::move(body)});
  return id;
}

std::optional<BridgeResponse> ChannelQueue::take(std::uint64_t id, const DocumentRef& asker) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  // An entry asked for by another document stays queued.
  if (it == pending_.end() || !(it->second.owner == asker)) return std::nullopt;
  BridgeResponse out = std::move(it->second.body);
  pending_.erase(it);
  return out;
}

void ChannelQueue::drop_webview(const std::string& webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [&](const auto& entry) { return entry.second.owner.webview == webview; });
}

std::size_t ChannelQueue::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::string_view ChannelPlugin::name() const {
  return settings::kChannelPluginName;
}

struct ChannelPlugin::Commands {
  using P = ChannelPlugin;
  static constexpr auto kRows = std::to_array<Command<P>>({
      {settings::kChannelFetchCommand, &P::fetch},
  });
};

bool ChannelPlugin::handle_command(Invocation& invocation) {
  return run_command(*this, Commands::kRows, invocation);
}

void ChannelPlugin::fetch(Invocation& invocation) {
  answer_response(invocation, take(invocation));
}

Result<BridgeResponse> ChannelPlugin::take(const Invocation& invocation) {
  const std::string* header = find_header(invocation.request.headers, settings::kChannelIdHeader);
  if (header == nullptr) return error("missing channel id header");
  std::uint64_t id = 0;
  // Nineteen decimal digits always fit in 64 bits. For example, "42" gives 42, while "4a" or an
  // empty header gives "data not found".
  bool numeric = !header->empty() && header->size() <= 19;  // stays within 64 bits
  for (char c : *header) {
    if (c < '0' || c > '9') {
      numeric = false;
      break;
    }
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  std::optional<BridgeResponse> body =
      numeric ? queue_.take(id, DocumentRef{invocation.webview_label, invocation.document})
              : std::nullopt;
  if (!body) return error("data not found");
  return std::move(*body);
}

}  // namespace lumeto::bridge
