// The dispatcher: invoke-key test, origin decision, permission check, routing to a plugin.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/document.hpp"
#include "bridge/permission_authority.hpp"
#include "bridge/types.hpp"

namespace lumeto::bridge {

class Plugin;

// Local when the page URL's scheme and host are those of the local origin, when it lies under the
// front end's base (the local origin itself), or when its scheme is a registered content scheme.
RequestOrigin decide_origin(std::string_view page_url,
                            const std::vector<std::string>& registered_schemes);

// A command key split into its parts. Plugin keys are "plugin:<name>|<command>"; a key with no
// "|" has an empty command; anything else is an application command.
struct CommandTarget {
  bool is_plugin = false;
  std::string plugin;   // plugin commands only
  std::string command;  // the command name (the whole key for application commands)
};
CommandTarget split_command_key(std::string_view key);

// The texts of refusals and routing failures.
std::string not_allowed_text(std::string_view key);
std::string plugin_not_found_text(std::string_view plugin);
std::string command_not_found_text(std::string_view command);
std::string did_not_answer_text(std::string_view command);  // "Command <name> did not answer"

// Receives the answer of one request: command key, response, callback id, error id.
using Responder = std::function<void(const std::string& command, BridgeResponse response,
                                     std::uint32_t callback, std::uint32_t error)>;

struct DispatchEnvironment {
  std::string invoke_key;                                // the process's key
  const PermissionAuthority* authority = nullptr;        // required
  std::vector<std::string> registered_schemes;           // content schemes counted as local
  std::function<Plugin*(std::string_view)> find_plugin;  // by plugin name
  // Called for a request with a wrong invoke key; when empty, one line goes to standard error.
  std::function<void()> report_wrong_key;
};

struct WebviewLabels {
  std::string window;
  std::string webview;
  DocumentNumber document{};  // the document that sent the request
};

// Compares two keys in a time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

// The verdict on a request from its key, command and page alone, taken before its body is read.
// An accepted one keeps what the check found, so that running the request does not take it again.
struct Admission {
  enum class Verdict { kWrongKey, kRefused, kAccepted };
  Verdict verdict = Verdict::kAccepted;
  std::string refusal;  // kRefused: the error text the page gets
  // kAccepted: the command key and page it was taken for, the command's parts and the grants
  // that let it through (none for calls the check does not guard).
  std::string command;
  std::string page_url;
  CommandTarget target;
  std::optional<std::vector<GrantedCommand>> grants;
};
Admission admit_request(const DispatchEnvironment& env, const WebviewLabels& labels,
                        std::string_view invoke_key, std::string_view command,
                        std::string_view page_url);

// Runs a request that `admission` accepted; one it was not taken for (another command or page)
// is refused as not allowed. The responder is called exactly once, now or later.
void run_admitted(const DispatchEnvironment& env, const WebviewLabels& labels,
                  BridgeRequest request, Admission admission, Responder responder);

// Admits and runs one request. A wrong invoke key writes one line to standard error and drops the
// request and its responder; otherwise the responder is called exactly once, now or later.
void dispatch_command(const DispatchEnvironment& env, const WebviewLabels& labels,
                      BridgeRequest request, Responder responder);

}  // namespace lumeto::bridge
