// Build-time generator: reads bridge/permissions.txt and writes the constexpr permission tables
// (catalogue rows, default groups and the resolved grant keys) as one C++ header.
//
// usage: gen_permissions <permissions.txt> <output header>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Permission {
  std::string allows;
  std::string denies;
  std::vector<std::string> scope_urls;
};

struct PluginKey {
  std::map<std::string, Permission> permissions;  // ordered by identifier
  std::vector<std::string> default_group;
  bool has_default = false;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "gen_permissions: " << message << "\n";
  std::exit(1);
}

std::string dashed(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// "core:app" -> "app"; "opener" -> "opener".
std::string plugin_name(const std::string& key) {
  return key.rfind("core:", 0) == 0 ? key.substr(5) : key;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Catalog {
  std::map<std::string, PluginKey> keys;
  std::string grant;

  // Splits "core:app:default" into ("core:app", "default"); a bare id stays in `context`.
  std::pair<std::string, std::string> qualify(const std::string& context,
                                              const std::string& member) const {
    auto colon = member.rfind(':');
    if (colon == std::string::npos) return {context, member};
    return {member.substr(0, colon), member.substr(colon + 1)};
  }

  void expand(const std::string& key, const std::string& id, std::set<std::string>& out,
              int depth) const {
    if (depth > 16) fail("group nesting too deep at " + key + ":" + id);
    auto k = keys.find(key);
    if (k == keys.end()) fail("unknown plugin key " + key);
    if (id == "default") {
      if (!k->second.has_default) fail(key + " has no default group");
      for (const auto& m : k->second.default_group) {
        auto [mk, mid] = qualify(key, m);
        expand(mk, mid, out, depth + 1);
      }
      return;
    }
    auto p = k->second.permissions.find(id);
    if (p == k->second.permissions.end()) fail("unknown permission " + key + ":" + id);
    if (!p->second.scope_urls.empty()) fail("scoped permission in the capability: " + id);
    if (!p->second.denies.empty()) fail("deny permission in the capability: " + id);
    if (!p->second.allows.empty()) {
      out.insert("plugin:" + plugin_name(key) + "|" + p->second.allows);
    }
  }
};

Catalog read(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  // Join continuation lines first.
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (lines.empty()) fail("continuation without a line");
      lines.back() += " " + line;
    } else {
      lines.push_back(line);
    }
  }
  Catalog c;
  PluginKey* current = nullptr;
  std::string current_key;
  for (const auto& l : lines) {
    std::istringstream words(l);
    std::string verb;
    words >> verb;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (verb == "plugin") {
      if (args.size() != 1) fail("plugin takes one key");
      current_key = args[0];
      if (c.keys.count(current_key)) fail("duplicate plugin key " + current_key);
      current = &c.keys[current_key];
    } else if (verb == "grant") {
      if (args.size() != 1) fail("grant takes one group");
      c.grant = args[0];
    } else if (current == nullptr) {
      fail("'" + verb + "' before any plugin line");
    } else if (verb == "commands") {
      for (const auto& cmd : args) {
        auto add = [&](const std::string& id, Permission p) {
          if (!current->permissions.emplace(id, std::move(p)).second) {
            fail("duplicate permission " + current_key + ":" + id);
          }
        };
        add("allow-" + dashed(cmd), Permission{cmd, "", {}});
        add("deny-" + dashed(cmd), Permission{"", cmd, {}});
      }
    } else if (verb == "scope") {
      if (args.size() < 3 || args[1] != "url") fail("scope <identifier> url <pattern>...");
      Permission p;
      p.scope_urls.assign(args.begin() + 2, args.end());
      if (!current->permissions.emplace(args[0], std::move(p)).second) {
        fail("duplicate permission " + args[0]);
      }
    } else if (verb == "default") {
      current->default_group = args;
      current->has_default = true;
    } else {
      fail("unknown line: " + l);
    }
  }
  // Every local default-group member must exist.
  for (const auto& [key, pk] : c.keys) {
    for (const auto& m : pk.default_group) {
      auto [mk, mid] = c.qualify(key, m);
      auto k = c.keys.find(mk);
      if (k == c.keys.end()) fail("default group of " + key + " names unknown key " + mk);
      if (mid != "default" && !k->second.permissions.count(mid)) {
        fail("default group of " + key + " names unknown permission " + m);
      }
    }
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: gen_permissions <permissions.txt> <output header>");
  Catalog c = read(argv[1]);
  if (c.grant.empty()) fail("no grant line");
  std::set<std::string> granted;
  {
    auto [gk, gid] = c.qualify("", c.grant);
    c.expand(gk, gid, granted, 0);
  }

  std::ostringstream o;
  o << "// Generated from bridge/permissions.txt by gen_permissions. Do not edit.\n"
       "#pragma once\n\n#include <cstddef>\n#include <string_view>\n\n"
       "#include \"bridge/permission_rows.hpp\"\n\n"
       "namespace lumeto::bridge::compiled {\n\n";

  std::vector<std::string> scope_urls;
  std::size_t permission_count = 0;
  o << "inline constexpr std::string_view kPluginKeys[] = {\n";
  for (const auto& [key, pk] : c.keys) o << "    " << quoted(key) << ",\n";
  o << "};\n\n";

  std::ostringstream rows;
  for (const auto& [key, pk] : c.keys) {
    for (const auto& [id, p] : pk.permissions) {
      rows << "    {" << quoted(key) << ", " << quoted(id) << ", " << quoted(p.allows) << ", "
           << quoted(p.denies) << ", " << scope_urls.size() << ", " << p.scope_urls.size()
           << "},\n";
      scope_urls.insert(scope_urls.end(), p.scope_urls.begin(), p.scope_urls.end());
      ++permission_count;
    }
  }
  o << "inline constexpr std::string_view kScopeUrls[] = {\n";
  for (const auto& u : scope_urls) o << "    " << quoted(u) << ",\n";
  if (scope_urls.empty()) o << "    \"\",\n";
  o << "};\n\n";
  o << "// Ordered by plugin key, then by identifier.\n"
       "inline constexpr PermissionRow kPermissions[] = {\n"
    << rows.str() << "};\n\n";

  std::vector<std::string> members;
  std::ostringstream groups;
  for (const auto& [key, pk] : c.keys) {
    if (!pk.has_default) continue;
    groups << "    {" << quoted(key) << ", " << members.size() << ", " << pk.default_group.size()
           << "},\n";
    members.insert(members.end(), pk.default_group.begin(), pk.default_group.end());
  }
  o << "inline constexpr std::string_view kGroupMembers[] = {\n";
  for (const auto& m : members) o << "    " << quoted(m) << ",\n";
  o << "};\n\n";
  o << "inline constexpr GroupRow kDefaultGroups[] = {\n" << groups.str() << "};\n\n";

  o << "// Command keys granted to local pages in window \"main\", ordered.\n"
       "inline constexpr std::string_view kGrantedKeys[] = {\n";
  for (const auto& g : granted) o << "    " << quoted(g) << ",\n";
  o << "};\n\n";
  o << "inline constexpr std::size_t kPermissionCount = " << permission_count << ";\n";
  o << "inline constexpr std::size_t kGrantCount = " << granted.size() << ";\n\n";
  o << "}  // namespace lumeto::bridge::compiled\n";

  std::string text = o.str();
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  if (!out) fail(std::string("cannot write ") + argv[2]);
  return 0;
}
