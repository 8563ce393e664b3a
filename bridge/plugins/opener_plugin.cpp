/*
 * Implements the opener's three commands. Each command reads its arguments on the calling thread
 * and answers at once when one is bad. It then hands a closure to backends_.run_blocking holding
 * copies of the authority pointer, the grants, the respond callback and the arguments. Inside the
 * closure, scope_of builds the call's scope, url_in_scope or path_in_scope checks the target, and
 * open_target passes it to a named program or to the desktop hand-off, with the closure's reply
 * going through respond.
 */
#include "bridge/plugins/opener_plugin.hpp"

#include <utility>

#include "bridge/arguments.hpp"
#include "settings/user_dirs.hpp"

namespace lumeto::bridge {
namespace {

// The program name that asks for an in-app browser, which this shell does not have: the target
// goes to the default handler instead.
constexpr std::string_view kInAppBrowser = "inAppBrowser";

// Appends the program only when one is named, e.g. ("Not allowed to open url x", "viewer") gives
// "Not allowed to open url x with viewer".
std::string with_program(std::string text, const std::optional<std::string>& program) {
  if (program) text += " with " + *program;
  return text;
}

// A finished hand-off: null, or its error text.
Result<nlohmann::json> outcome(const Status<>& status) {
  if (!status) return error(status.error());
  return nlohmann::json(nullptr);
}

}  // namespace

std::string not_allowed_url_text(std::string_view url, const std::optional<std::string>& program) {
  return with_program("Not allowed to open url " + std::string(url), program);
}

std::string not_allowed_path_text(std::string_view path,
                                  const std::optional<std::string>& program) {
  return with_program("Not allowed to open path " + std::string(path), program);
}

OpenerPlugin::OpenerPlugin(OpenerBackends backends, OpenerSettings settings)
    : backends_(std::move(backends)), settings_(settings) {
  // Without a runner the commands would have nothing to run their work on, so the work runs inline
  // on the caller's thread instead.
  if (!backends_.run_blocking) backends_.run_blocking = [](std::function<void()> f) { f(); };
}

struct OpenerPlugin::Commands {
  using P = OpenerPlugin;
  using A = ArgType;
  static constexpr auto kOptional = Presence::kOptional;
  // Each row pairs a command name with its handler and its arguments; "with" may be left out.
  static constexpr auto kRows = std::to_array<Command<P>>({
      {"open_url", &P::open_url, {{"url", A::kString}, {"with", A::kString, kOptional}}},
      {"open_path", &P::open_path, {{"path", A::kString}, {"with", A::kString, kOptional}}},
      {"reveal_item_in_dir", &P::reveal_item_in_dir, {{"paths", A::kStrings}}},
  });
};

bool OpenerPlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv);
}

Result<OpenerScope> OpenerPlugin::scope_of(const CallScope& call) const {
  // No authority gives an empty scope, which url_in_scope and path_in_scope both refuse for every
  // target.
  if (call.authority == nullptr) return OpenerScope{};
  // The lookup captures its own copy of the directory function rather than this.
  auto directory = backends_.directory;
  PathVariableLookup lookup = [directory](std::string_view variable) -> Result<std::string> {
    // A variable maps first to a base-directory code; an unknown name or a missing directory
    // backend becomes an error, which expand_path_variable turns into an unresolved entry path.
    auto code = settings::base_directory_code(variable);
    if (!code) return error("unknown path variable $" + std::string(variable));
    if (!directory) return error("no directory for $" + std::string(variable));
    return directory(*code);
  };
  return build_opener_scope(*call.authority, call.grants, name(), lookup);
}

Status<> OpenerPlugin::open_target(const std::string& target,
                                   std::optional<std::string> program) const {
  // An in-app browser request goes to the default handler as if no program were named; the scope
  // check before this still saw the name, so the entry's app rule must accept "inAppBrowser".
  if (program == kInAppBrowser) program.reset();
  if (program) {
    // A named program needs start_program; without it the call fails instead of falling back to
    // the default handler.
    if (!backends_.start_program) return error("cannot start programs");
    return backends_.start_program(*program, target);
  }
  if (!backends_.hand_off) return error("no desktop hand-off");
  return backends_.hand_off(target);
}

void OpenerPlugin::open_url(Invocation& inv) {
  auto url = args::required<std::string>(inv, "url");
  if (!url) return answer(inv, error(url.error()));
  auto with = args::optional<std::string>(inv, "with");
  if (!with) return answer(inv, error(with.error()));

  // The scope test touches only memory, but the hand-off blocks: both run off the main thread,
  // on a copy of what the call needs.
  backends_.run_blocking([this, call = CallScope{inv.authority, inv.grants}, respond = inv.respond,
                          url = *url, with = *with]() {
    // The closure captures this, so the plugin must outlive queued work; an error while parsing a
    // scope entry becomes the reply.
    auto scope = scope_of(call);
    if (!scope) return respond(response_of(error(scope.error())));
    if (!url_in_scope(*scope, url, with)) {
      return respond(response_of(error(not_allowed_url_text(url, with))));
    }
    respond(response_of(outcome(open_target(url, with))));
  });
}

void OpenerPlugin::open_path(Invocation& inv) {
  auto path = args::required<std::string>(inv, "path");
  if (!path) return answer(inv, error(path.error()));
  auto with = args::optional<std::string>(inv, "with");
  if (!with) return answer(inv, error(with.error()));

  backends_.run_blocking([this, call = CallScope{inv.authority, inv.grants}, respond = inv.respond,
                          path = *path, with = *with]() {
    auto scope = scope_of(call);
    if (!scope) return respond(response_of(error(scope.error())));
    PathMatchOptions options;
    // An unset setting counts as on, so "*" does not match a component such as ".hidden".
    options.require_literal_leading_dot = settings_.require_literal_leading_dot.value_or(true);
    auto allowed = path_in_scope(*scope, path, with, options);
    // This error comes only from a pattern that failed to compile and is passed on as is; a plain
    // refusal gets the not-allowed text instead.
    if (!allowed) return respond(response_of(error(allowed.error())));
    if (!*allowed) return respond(response_of(error(not_allowed_path_text(path, with))));
    respond(response_of(outcome(open_target(path, with))));
  });
}

void OpenerPlugin::reveal_item_in_dir(Invocation& inv) {
  auto paths = args::required<std::vector<std::string>>(inv, "paths");
  if (!paths) return answer(inv, error(paths.error()));
  // No scope is built for reveal; the paths go straight to the backend, and a missing backend is
  // checked inside the work so the answer still goes through respond.
  backends_.run_blocking([this, respond = inv.respond, paths = std::move(*paths)]() {
    if (!backends_.reveal) return respond(response_of(error("no file manager")));
    respond(response_of(outcome(backends_.reveal(paths))));
  });
}

}  // namespace lumeto::bridge
