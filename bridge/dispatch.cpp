/*
 * Decides whether a page's bridge request may run and routes it to a plugin. dispatch_command
 * first calls admit_request, which checks the invoke key, classifies the page as local or remote,
 * asks the permission authority and splits the command key. run_admitted then checks that the
 * admission belongs to this very request, finds the plugin and gives it an Invocation whose
 * respond callback wraps the responder in a shared AnswerOnce. After the key check a request gets
 * at most one answer, and an error when the last copy of respond goes away unanswered.
 */
#include "bridge/dispatch.hpp"

#include <atomic>
#include <cstdio>
#include <memory>

#include "bridge/plugin.hpp"
#include "platform/ascii.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

// The parts of a URL that the origin decision needs; has_authority is true only when "//" follows
// the scheme, and host stays empty otherwise.
struct SchemeAndHost {
  std::string_view scheme;
  std::string_view host;
  bool has_authority = false;
};

// Enough of "scheme://[userinfo@]host[:port]/..." for the origin decision. The page URL has
// already been through the URL parser (serialised form), so no normalisation is needed here.
SchemeAndHost split_scheme_host(std::string_view url) {
  SchemeAndHost out;
  auto colon = url.find(':');
  // With no colon, or a colon in first place, every part stays empty, so the URL matches no
  // scheme.
  if (colon == std::string_view::npos || colon == 0) return out;
  out.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return out;
  rest.remove_prefix(2);
  out.has_authority = true;
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // Strip a port, leaving bracketed IPv6 hosts whole.
  auto port = authority.rfind(':');
  // A ':' with a ']' after it lies inside an IPv6 literal: "[::1]:8080" becomes "[::1]", while
  // "[::1]" stays whole.
  if (port != std::string_view::npos && authority.find(']', port) == std::string_view::npos) {
    authority = authority.substr(0, port);
  }
  out.host = authority;
  return out;
}

// True when `url` can be written relative to the front end's base, the local origin: it is the
// base itself or continues it with a path, query or fragment.
bool under_front_end_base(std::string_view url) {
  if (url.substr(0, settings::kLocalOrigin.size()) != settings::kLocalOrigin) return false;
  if (url.size() == settings::kLocalOrigin.size()) return true;
  // The character after the prefix must start a path, query or fragment, so a longer host that
  // only begins with the local origin's text does not count.
  char next = url[settings::kLocalOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

// The answer of one plugin call: given at most once, and given as an error when nobody answers.
class AnswerOnce {
 public:
  AnswerOnce(Responder responder, std::string key, std::uint32_t callback, std::uint32_t error_id,
             std::string command)
      : responder_(std::move(responder)),
        key_(std::move(key)),
        callback_(callback),
        error_id_(error_id),
        command_(std::move(command)) {}
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;
  // An answer not given by the time the last owner lets go becomes a did-not-answer error, so the
  // page's error callback still runs.
  ~AnswerOnce() {
    if (!answered_.exchange(true)) {
      responder_(key_, BridgeResponse::fail(nlohmann::json(did_not_answer_text(command_))),
                 callback_, error_id_);
    }
  }

  void answer(BridgeResponse response) {
    // exchange lets exactly one caller win, even across threads; later answers and the
    // destructor's fallback are dropped.
    if (answered_.exchange(true)) return;
    responder_(key_, std::move(response), callback_, error_id_);
  }

 private:
  Responder responder_;
  std::string key_;
  std::uint32_t callback_;
  std::uint32_t error_id_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

}  // namespace

bool same_key(std::string_view a, std::string_view b) {
  // A length mismatch sets diff before the loop, and the loop still runs over the shorter length,
  // so the time depends on the lengths only, not on the first differing byte.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

RequestOrigin decide_origin(std::string_view page_url,
                            const std::vector<std::string>& registered_schemes) {
  SchemeAndHost parts = split_scheme_host(page_url);
  // Scheme and host are compared without regard to ASCII case, so upper-case letters in them still
  // give a local origin.
  if (parts.has_authority && equals_ignoring_ascii_case(parts.scheme, settings::kLocalScheme) &&
      equals_ignoring_ascii_case(parts.host, settings::kLocalHost)) {
    return RequestOrigin::local();
  }
  if (under_front_end_base(page_url)) return RequestOrigin::local();
  if (!parts.scheme.empty()) {
    for (const auto& s : registered_schemes) {
      if (equals_ignoring_ascii_case(parts.scheme, s)) return RequestOrigin::local();
    }
  }
  return RequestOrigin::remote(std::string(page_url));
}

// "plugin:fs|read|x" gives plugin "fs" and command "read", dropping the text after a second '|';
// "plugin:fs" gives plugin "fs" with no command; "greet" is an application command named "greet".
CommandTarget split_command_key(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  CommandTarget t;
  if (key.substr(0, kPrefix.size()) != kPrefix) {
    t.command = std::string(key);
    return t;
  }
  t.is_plugin = true;
  std::string_view rest = key.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    t.plugin = std::string(rest);
    return t;
  }
  t.plugin = std::string(rest.substr(0, bar));
  std::string_view command = rest.substr(bar + 1);
  t.command = std::string(command.substr(0, command.find('|')));
  return t;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}
std::string plugin_not_found_text(std::string_view plugin) {
  return "plugin " + std::string(plugin) + " not found";
}
std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}
std::string did_not_answer_text(std::string_view command) {
  return "Command " + std::string(command) + " did not answer";
}

Admission admit_request(const DispatchEnvironment& env, const WebviewLabels& labels,
                        std::string_view invoke_key, std::string_view command,
                        std::string_view page_url) {
  Admission out;
  // A wrong key returns before the origin or the permissions are looked at, with target, grants
  // and texts left empty.
  if (!same_key(invoke_key, env.invoke_key)) {
    out.verdict = Admission::Verdict::kWrongKey;
    return out;
  }
  const RequestOrigin origin = decide_origin(page_url, env.registered_schemes);
  PermissionAuthority::Decision decision =
      env.authority->decide(command, labels.window, labels.webview, origin);
  out.target = split_command_key(command);
  // The check binds plugin commands, applications with a manifest and remote pages, but never the
  // channel fetch, which only hands back a queued body.
  const bool enforce = (out.target.is_plugin || decision.has_app_manifest || !origin.is_local()) &&
                       command != settings::kChannelFetchKey;
  if (enforce && !decision.grants) {
    out.verdict = Admission::Verdict::kRefused;
    out.refusal = not_allowed_text(command);
  } else if (!out.target.is_plugin) {
    out.verdict = Admission::Verdict::kRefused;
    out.refusal = command_not_found_text(out.target.command);
  } else {
    out.command = std::string(command);
    out.page_url = std::string(page_url);
    out.grants = std::move(decision.grants);
  }
  return out;
}

void run_admitted(const DispatchEnvironment& env, const WebviewLabels& labels,
                  BridgeRequest request, Admission admission, Responder responder) {
  // These are copied before the request is moved into the invocation, because fail and AnswerOnce
  // still need them afterwards.
  const std::string key = request.command;
  const std::uint32_t callback = request.callback;
  const std::uint32_t error_id = request.error;
  auto fail = [&](std::string text) {
    responder(key, BridgeResponse::fail(nlohmann::json(std::move(text))), callback, error_id);
  };
  // An admission serves only the command key and page URL it was made for; a wrong-key admission
  // that reaches this point is refused as not allowed.
  if (admission.verdict != Admission::Verdict::kAccepted || admission.command != key ||
      admission.page_url != request.page_url) {
    fail(admission.verdict == Admission::Verdict::kRefused ? std::move(admission.refusal)
                                                           : not_allowed_text(key));
    return;
  }
  const CommandTarget& target = admission.target;
  Plugin* plugin = env.find_plugin ? env.find_plugin(target.plugin) : nullptr;
  if (plugin == nullptr) {
    fail(plugin_not_found_text(target.plugin));
    return;
  }

  Invocation invocation;
  invocation.command = target.command;
  invocation.request = std::move(request);
  invocation.window_label = labels.window;
  invocation.webview_label = labels.webview;
  invocation.document = labels.document;
  if (admission.grants) invocation.grants = std::move(*admission.grants);
  invocation.authority = env.authority;
  // Copies of the responder share one answer: a second call is ignored, and a call whose last
  // copy goes away unanswered still gets an error, so the page never waits forever.
  auto once =
      std::make_shared<AnswerOnce>(std::move(responder), key, callback, error_id, target.command);
  invocation.respond = [once](BridgeResponse response) { once->answer(std::move(response)); };
  // A false return means the plugin has no such command; the error goes through respond, so
  // AnswerOnce still keeps the answer single.
  if (!plugin->handle_command(invocation)) {
    invocation.respond(
        BridgeResponse::fail(nlohmann::json(command_not_found_text(target.command))));
  }
}

void dispatch_command(const DispatchEnvironment& env, const WebviewLabels& labels,
                      BridgeRequest request, Responder responder) {
  Admission admission =
      admit_request(env, labels, request.invoke_key, request.command, request.page_url);
  // A wrong key gets no answer at all: the responder is destroyed without being called.
  if (admission.verdict == Admission::Verdict::kWrongKey) {
    if (env.report_wrong_key) {
      env.report_wrong_key();
    } else {
      std::fputs("bridge: dropped a request whose invoke key did not match\n", stderr);
    }
    return;
  }
  run_admitted(env, labels, std::move(request), std::move(admission), std::move(responder));
}

}  // namespace lumeto::bridge
