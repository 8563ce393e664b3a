#include "bridge/plugins/path_plugin.hpp"

#include <unistd.h>

#include <climits>

#include "bridge/page_scripts.hpp"
#include "bridge/plugins/args.hpp"

namespace lumeto::bridge {
namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

std::string current_directory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view c : components(path)) {
    if (c == ".") continue;
    if (c == "..") {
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
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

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
  return std::string(strip_trailing_slashes(out));
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view p = strip_trailing_slashes(path);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = strip_trailing_slashes(p.substr(0, slash));
  return dir.empty() ? "/" : std::string(dir);
}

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

PathPlugin::PathPlugin(DirectoryLookup lookup, WorkingDirectory cwd)
    : lookup_(std::move(lookup)),
      cwd_(cwd ? std::move(cwd) : WorkingDirectory(current_directory)) {}

std::string PathPlugin::page_script() const {
  return path_plugin_script();
}

bool PathPlugin::handle_command(Invocation& inv) {
  const std::string& c = inv.command;
  auto answer = [&](Result<nlohmann::json> r) {
    inv.respond(r ? BridgeResponse::ok_value(*r) : BridgeResponse::fail(r.error()));
  };
  auto with_path = [&](auto f) {
    auto p = string_argument(inv, "path", true);
    if (!p) return answer(error(p.error()));
    answer(f(**p));
  };
  if (c == "resolve_directory") {
    auto dir = unsigned_argument(inv, "directory", true);
    if (!dir) {
      answer(error(dir.error()));
      return true;
    }
    auto sub = string_argument(inv, "path", false);
    if (!sub) {
      answer(error(sub.error()));
      return true;
    }
    auto base = lookup_ ? lookup_(**dir) : Result<std::string>(error("unknown directory"));
    if (!base) {
      answer(error(base.error()));
      return true;
    }
    answer(nlohmann::json(*sub && !(*sub)->empty() ? join_paths({*base, **sub}) : *base));
  } else if (c == "resolve" || c == "join") {
    auto paths = string_list_argument(inv, "paths");
    if (!paths) {
      answer(error(paths.error()));
      return true;
    }
    answer(nlohmann::json(c == "join" ? join_paths(*paths) : resolve_paths(*paths, cwd_())));
  } else if (c == "normalize") {
    with_path([](const std::string& p) -> Result<nlohmann::json> {
      return nlohmann::json(normalize_path(p));
    });
  } else if (c == "dirname") {
    with_path([](const std::string& p) -> Result<nlohmann::json> {
      return nlohmann::json(path_dirname(p));
    });
  } else if (c == "extname") {
    with_path([](const std::string& p) -> Result<nlohmann::json> {
      auto e = path_extname(p);
      if (!e) return error(e.error());
      return nlohmann::json(*e);
    });
  } else if (c == "basename") {
    auto ext = string_argument(inv, "ext", false);
    if (!ext) {
      answer(error(ext.error()));
      return true;
    }
    std::string suffix = ext->value_or("");
    with_path([&](const std::string& p) -> Result<nlohmann::json> {
      auto b = path_basename(p, suffix);
      if (!b) return error(b.error());
      return nlohmann::json(*b);
    });
  } else if (c == "is_absolute") {
    with_path([](const std::string& p) -> Result<nlohmann::json> {
      return nlohmann::json(!p.empty() && p.front() == '/');
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace lumeto::bridge
