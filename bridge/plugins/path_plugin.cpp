/*
 * Implements POSIX-style path helpers as pure string functions and exposes them to page scripts
 * through a command table. Each command reads its arguments from the Invocation, calls one helper
 * and answers with JSON or an error text. The helpers only rewrite strings and never touch the
 * file system; the one exception is current_directory, which the constructor installs when no
 * working-directory callback is given. `resolve` calls that callback, and `resolve_directory` maps
 * a numeric directory code through the injected lookup before joining a sub-path onto it.
 */
#include "bridge/plugins/path_plugin.hpp"

#include <unistd.h>

#include <climits>

#include "bridge/arguments.hpp"
#include "bridge/page_scripts.hpp"

namespace lumeto::bridge {
namespace {

// Splits on '/' and drops empty segments, so "/a//b/" gives ["a", "b"] and "/" gives an empty
// list. The views point into `path`, so the caller must keep it alive while using them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    // When no slash is left, j equals the size, so i moves past the end and the loop stops.
    i = j + 1;
  }
  return out;
}

// Keeps a lone "/", because the loop stops at size 1: "/a//" becomes "/a" and "///" becomes "/".
std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

std::string current_directory() {
  char buf[PATH_MAX];
  // If getcwd fails, for example when the directory is longer than PATH_MAX, the result falls back
  // to "/".
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}

}  // namespace

// A ".." cancels the previous real segment. At the start of an absolute path it is dropped,
// because nothing sits above the root. In a relative path it is kept. Example: "a/../../b/" gives
// kept = [] after "a/..", then [".."], then ["..", "b"], and the trailing slash is restored, so
// the result is "../b/".
std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view c : components(path)) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." never cancels another "..", so "../.." stays two levels up instead of collapsing.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(c);
      }
      continue;
    }
    kept.push_back(c);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Relative input that cancels out entirely: "a/.." gives "." and "a/../" gives "./".
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  // An absolute path that cancelled out already reads "/". The check keeps a trailing slash from
  // making it "//".
  if (trailing && out != "/") out += '/';
  return out;
}

// Empty entries are skipped so they add no doubled separator, then the whole string is normalized.
// ["a", "", "/b/"] becomes "a//b/" and then "a/b/". No entries at all gives ".".
std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

// Walks from the right, prepending each entry, and stops at the first absolute one. If none is
// absolute, cwd is prepended. Example: ["/x", "y", "/z", "w"] gives "w", then "/z/w", and stops
// there. An empty list resolves to cwd itself.
std::string resolve_paths(const std::vector<std::string>& paths, std::string_view cwd) {
  std::string acc;
  bool absolute = false;
  for (auto it = paths.rbegin(); it != paths.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    acc = acc.empty() ? *it : *it + "/" + acc;
    absolute = it->front() == '/';
  }
  if (!absolute) acc = acc.empty() ? std::string(cwd) : std::string(cwd) + "/" + acc;
  std::string out = normalize_path(acc);
  // Unlike join_paths, the result never keeps a trailing slash, apart from a bare "/".
  return std::string(strip_trailing_slashes(out));
}

// Trailing slashes are stripped before the last separator is searched. "/a/b/" gives "/a", "a//b"
// gives "a", "a" gives ".", and "/a" leaves an empty prefix, which becomes "/".
std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view p = strip_trailing_slashes(path);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = strip_trailing_slashes(p.substr(0, slash));
  return dir.empty() ? "/" : std::string(dir);
}

// Fails when the last component is missing, "." or "..". The suffix is removed only when it is
// strictly shorter than the name. So basename("x.txt", "x.txt") stays "x.txt", while ("a/b.txt/",
// ".txt") gives "b".
Result<std::string> path_basename(std::string_view path, std::string_view ext) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "..") return error("Couldn't get the basename");
  std::string_view base = parts.back();
  if (base == ".") return error("Couldn't get the basename");
  if (!ext.empty() && base.size() > ext.size() && base.substr(base.size() - ext.size()) == ext) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

// Returns the text after the last dot of the last component, without the dot: "a.tar.gz" gives
// "gz" and "a." gives an empty string. A name with no dot, or whose only dot is the first
// character, such as ".bashrc", is an error.
Result<std::string> path_extname(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "." || parts.back() == "..") {
    return error("Couldn't get the extension of the file");
  }
  std::string_view base = parts.back();
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return error("Couldn't get the extension of the file");
  }
  return std::string(base.substr(dot + 1));
}

// A null `cwd` is replaced by the getcwd-based reader. `lookup_` may stay empty, in which case
// resolve_directory answers "unknown directory".
PathPlugin::PathPlugin(DirectoryLookup lookup, WorkingDirectory cwd)
    : lookup_(std::move(lookup)),
      cwd_(cwd ? std::move(cwd) : WorkingDirectory(current_directory)) {}

std::string PathPlugin::page_script() const {
  return path_plugin_script();
}

// Each row ties a command name to its member function and declared arguments. The single-path
// commands share kPath.
struct PathPlugin::Commands {
  using P = PathPlugin;
  using A = ArgType;
  static constexpr auto kOptional = Presence::kOptional;
  static constexpr ArgList kPath{{"path", A::kString}};
  static constexpr auto kRows = std::to_array<Command<P>>({
      {"resolve_directory",
       &P::resolve_directory,
       {{"directory", A::kUnsigned}, {"path", A::kString, kOptional}}},
      {"resolve", &P::resolve, {{"paths", A::kStrings}}},
      {"join", &P::join, {{"paths", A::kStrings}}},
      {"normalize", &P::normalize, kPath},
      {"dirname", &P::dirname, kPath},
      {"extname", &P::extname, kPath},
      {"basename", &P::basename, {{"ext", A::kString, kOptional}, {"path", A::kString}}},
      {"is_absolute", &P::is_absolute, kPath},
  });
};

bool PathPlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv);
}

namespace {

using J = nlohmann::json;

// The required "path" string argument read by most of the commands.
Result<std::string> path_argument(const Invocation& inv) {
  return args::required<std::string>(inv, "path");
}

}  // namespace

void PathPlugin::resolve_directory(Invocation& inv) {
  // The immediately invoked lambda lets each failing step return early while `answer` is still
  // called exactly once.
  answer(inv, [&]() -> Result<J> {
    auto dir = args::required<std::uint64_t>(inv, "directory");
    if (!dir) return error(dir.error());
    auto sub = args::optional<std::string>(inv, "path");
    if (!sub) return error(sub.error());
    auto base = lookup_ ? lookup_(*dir) : Result<std::string>(error("unknown directory"));
    if (!base) return error(base.error());
    // Without a non-empty sub-path, the looked-up base is returned as is, not normalized.
    // Otherwise it is joined and normalized: base "/d" with "x/../y" gives "/d/y".
    return J(*sub && !(*sub)->empty() ? join_paths({*base, **sub}) : *base);
  }());
}

void PathPlugin::resolve(Invocation& inv) {
  auto paths = args::required<std::vector<std::string>>(inv, "paths");
  if (!paths) return answer(inv, error(paths.error()));
  // The working directory is read on every call, so a change of directory is seen by the next
  // resolve.
  answer(inv, J(resolve_paths(*paths, cwd_())));
}

void PathPlugin::join(Invocation& inv) {
  auto paths = args::required<std::vector<std::string>>(inv, "paths");
  if (!paths) return answer(inv, error(paths.error()));
  answer(inv, J(join_paths(*paths)));
}

void PathPlugin::normalize(Invocation& inv) {
  auto p = path_argument(inv);
  if (!p) return answer(inv, error(p.error()));
  answer(inv, J(normalize_path(*p)));
}

void PathPlugin::dirname(Invocation& inv) {
  auto p = path_argument(inv);
  if (!p) return answer(inv, error(p.error()));
  answer(inv, J(path_dirname(*p)));
}

void PathPlugin::extname(Invocation& inv) {
  auto p = path_argument(inv);
  if (!p) return answer(inv, error(p.error()));
  auto e = path_extname(*p);
  if (!e) return answer(inv, error(e.error()));
  answer(inv, J(*e));
}

void PathPlugin::basename(Invocation& inv) {
  // "ext" is read before "path", so a bad "ext" is the error reported. A missing "ext" becomes ""
  // and strips nothing.
  auto ext = args::optional<std::string>(inv, "ext");
  if (!ext) return answer(inv, error(ext.error()));
  auto p = path_argument(inv);
  if (!p) return answer(inv, error(p.error()));
  auto b = path_basename(*p, ext->value_or(""));
  if (!b) return answer(inv, error(b.error()));
  answer(inv, J(*b));
}

void PathPlugin::is_absolute(Invocation& inv) {
  auto p = path_argument(inv);
  if (!p) return answer(inv, error(p.error()));
  // Only a leading '/' counts as absolute; an empty path is not absolute.
  answer(inv, J(!p->empty() && p->front() == '/'));
}

}  // namespace lumeto::bridge
