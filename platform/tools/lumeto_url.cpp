// lumeto-url: the URL parser on the command line. JSON Lines in ({"input", "base"}), one JSON
// line out per input line with the URL API's getter values, or {"failure":true}.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/json_text.hpp"
#include "platform/url.hpp"

namespace {

// Every path, including a thrown exception, returns exactly one line, so each input line gets one
// output line.
std::string answer(const std::string& line) {
  using nlohmann::ordered_json;
  static const std::string kFailure = R"({"failure":true})";
  try {
    auto in = nlohmann::json::parse(lumeto::json_text::replace_lone_surrogates(line));
    if (!in.is_object()) return kFailure;
    auto input = in.find("input");
    if (input == in.end() || !input->is_string()) return kFailure;
    std::optional<lumeto::url::Url> base;
    // An absent or null base means none; a base that is present but not a string, or fails to
    // parse, fails the whole line instead of parsing the input without it.
    if (auto b = in.find("base"); b != in.end() && !b->is_null()) {
      if (!b->is_string()) return kFailure;
      auto parsed = lumeto::url::parse(b->get_ref<const std::string&>());
      if (!parsed) return kFailure;
      base = parsed.value();
    }
    auto url = lumeto::url::parse(input->get_ref<const std::string&>(), base ? &*base : nullptr);
    if (!url) return kFailure;
    ordered_json out;
    out["href"] = url->href();
    out["protocol"] = url->protocol();
    out["username"] = url->username();
    out["password"] = url->password();
    out["host"] = url->host();
    out["hostname"] = url->hostname();
    out["port"] = url->port();
    out["pathname"] = url->pathname();
    out["search"] = url->search();
    out["hash"] = url->hash();
    // ordered_json keeps the getters' order. The replace handler writes invalid UTF-8 as U+FFFD
    // instead of throwing.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return kFailure;
  }
}

}  // namespace

int main() {
  // Input is read only through std::cin and output written only through C stdio, so unsyncing
  // cannot interleave them.
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string out = answer(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushing after each line lets a driver read each answer before sending the next line.
    std::fflush(stdout);
  }
  return 0;
}
