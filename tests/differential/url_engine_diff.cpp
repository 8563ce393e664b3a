// Differential check of the URL parser against the web engine's own: every input of a generated
// corpus of awkward addresses (plus the URL conformance data inputs) goes through `new URL()` in
// a WebKitGTK view and through lumeto::url::parse, and every getter must agree, except for the
// engine deviations listed below.
//
// Usage: url_engine_diff <urltestdata.json>   (run under a display and a session bus)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json_text.hpp"
#include "platform/url.hpp"

namespace {

using nlohmann::json;

struct Input {
  std::string input;
  std::optional<std::string> base;
  bool operator<(const Input& o) const { return std::tie(input, base) < std::tie(o.input, o.base); }
};

constexpr std::array<const char*, 11> kFields = {"href",     "origin", "protocol", "username",
                                                 "password", "host",   "hostname", "port",
                                                 "pathname", "search", "hash"};

// Where WebKitGTK 2.50 knowingly departs from the URL Standard (our parser follows the standard
// and its conformance data). A difference is excused only when a rule's fields cover every
// differing field and its predicate recognises the engine's known form of the answer.
struct KnownDeviation {
  const char* name;
  std::set<std::string> fields;  // "failure" when only one side parses
  bool (*applies)(const Input& in, const json& ours, const json& engine);
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_special_protocol(const std::string& p) {
  return p == "http:" || p == "https:" || p == "ws:" || p == "wss:" || p == "ftp:" || p == "file:";
}

const KnownDeviation kKnownDeviations[] = {
    // The standard gives file URLs (and blobs wrapping one) an opaque origin, "null"; WebKit
    // reports "file://".
    {"file origin",
     {"origin"},
     [](const Input&, const json& ours, const json& engine) {
       return ours["origin"] == "null" && engine["origin"] == "file://" &&
              (ours["protocol"] == "file:" ||
               (ours["protocol"] == "blob:" &&
                ours["pathname"].get<std::string>().rfind("file:", 0) == 0));
     }},
    // In URLs of non-special schemes "\" is an ordinary path character; WebKit treats it as a
    // path separator in relative references and around dot segments.
    {"backslash in non-special URL",
     {"href", "pathname", "host", "hostname", "failure"},
     [](const Input& in, const json& ours, const json&) {
       return in.input.find('\\') != std::string::npos && !ours.is_null() &&
              !is_special_protocol(ours["protocol"].get<std::string>());
     }},
    // A non-special URL with a host and an empty path keeps the empty path before "?", "#" or
    // the end; WebKit inserts "/" when a port (even an empty one) was written.
    {"empty path after port in non-special URL",
     {"href", "pathname"},
     [](const Input&, const json& ours, const json& engine) {
       if (ours["pathname"] != "" || engine["pathname"] != "/") return false;
       if (is_special_protocol(ours["protocol"].get<std::string>())) return false;
       std::string prefix = ours["protocol"].get<std::string>() + "//";
       const std::string user = ours["username"], pass = ours["password"];
       if (!user.empty() || !pass.empty()) {
         prefix += user + (pass.empty() ? "" : ":" + pass) + "@";
       }
       prefix += ours["host"].get<std::string>();
       const std::string href = ours["href"];
       return href.rfind(prefix, 0) == 0 &&
              engine["href"] == prefix + "/" + href.substr(prefix.size());
     }},
    // Spaces that end an opaque path before "?" or "#" are dropped by the conformance data this
    // parser follows; WebKit keeps them and escapes the last one as "%20".
    {"trailing spaces of an opaque path",
     {"href", "pathname"},
     [](const Input&, const json& ours, const json& engine) {
       const std::string mine = ours["pathname"], theirs = engine["pathname"];
       if (theirs.rfind(mine, 0) != 0 || !ends_with(theirs, "%20")) return false;
       const std::string extra = theirs.substr(mine.size(), theirs.size() - mine.size() - 3);
       return extra.find_first_not_of(' ') == std::string::npos;
     }},
    // A drive letter written with "|" after a file host becomes "C:" in the standard; WebKit
    // keeps "C|" when the file URL has a host.
    {"drive letter after a file host",
     {"href", "pathname", "origin"},
     [](const Input&, const json& ours, const json& engine) {
       const std::string mine = ours["pathname"], theirs = engine["pathname"];
       return ours["protocol"] == "file:" && ours["hostname"] != "" && mine.size() >= 3 &&
              theirs.size() == mine.size() && mine[2] == ':' && theirs[2] == '|' &&
              mine.substr(3) == theirs.substr(3);
     }},
};

// ---- Corpus ------------------------------------------------------------------------------------

std::vector<Input> generated_corpus() {
  const std::vector<std::string> schemes = {"https", "HTTPS", "http",     "wss", "ftp",
                                            "file",  "foo",   "web+demo", "sc"};
  const std::vector<std::string> userinfos = {
      "",  "user@",        "user:pass@",         "lumeto.es@", "a:b@c@",        "%40@",
      "@", "us\ter:p\nw@", "\xc3\xa9:\xc3\xa8@", ":@",         "lumeto.es:443@"};
  const std::vector<std::string> hosts = {
      "lumeto.es",
      "LUMETO.ES",
      "lumeto.es.",
      "lum\teto.es",
      "lume\nto.es",
      "lumeto%2Ees",
      "lumeto%2ees",
      "lum\xd0\xb5to.es",
      "xn--lumto-1we.es",
      "XN--LUMTO-1WE.es",
      "0x7f.1",
      "0177.0.0.1",
      "4294967295",
      "4294967296",
      "1.2.3",
      "0x100000000",
      "0X7F.0.0.01",
      "127.1",
      "1.2.3.4.",
      "1.2.3.4..",
      "[::1]",
      "[::ffff:1.2.3.4]",
      "[1:0:0:0:0:0:0:1]",
      "[::]",
      "[0:0::0:0:8]",
      "[1::2:0:0:3]",
      "[::1.2.3]",
      "[fe80::1%25eth0]",
      "\xe2\x93\x9bumeto.es",
      "lumeto\xe3\x80\x82"
      "es",
      "\xef\xbc\xac\xef\xbc\xb5\xef\xbc\xad\xef\xbc\xa5\xef\xbc\xb4\xef\xbc\xaf.es",
      "a..b",
      "",
      "%zz",
      "ex%00ample",
      "xn--",
      "fa\xc3\x9f.de",
      "\xe2\x80\x8d.example",
      "a b",
      "lumeto.es%2F.evil",
      "1.2.3.256",
      "09.1",
      "0x.0x.0",
      "evil.test\\@lumeto.es",
      "host|",
      "h^st",
      "ex%41mple",
      "\xf0\x9f\x98\x80.test",
      "xn--ls8h.test",
      "-lumeto-.es",
      "lumeto.es:",
      "sub.lumeto.es",
      "lumeto.es.evil.test"};
  const std::vector<std::string> ports = {
      "", ":", ":443", ":0443", ":80", ":65535", ":65536", ":8a", ":21", ":00000000000000000080"};
  const std::vector<std::string> paths = {
      "",      "/",   "/a/../b", "/%2e%2E/c",  "/./x",   "\\a\\b",  "/a b",      "/\xc3\xa4",
      "/C|/x", "/..", "//x",     "/a/%2e/b/.", "/{}^`|", "/..\\..", "/c:/../..", "/%zz%2F"};
  const std::vector<std::string> queries = {"", "?", "?a=b c'", "?\xc3\xa4#", "?%2e&x=`<>\""};
  const std::vector<std::string> fragments = {"", "#", "#x y", "#`<>", "#\xc3\xa4%"};

  std::vector<Input> out;
  auto add = [&](std::string s, const char* base = nullptr) {
    out.push_back({std::move(s), base ? std::optional<std::string>(base) : std::nullopt});
  };
  // Each dimension varied against a plain https address, for every scheme.
  for (const auto& sc : schemes) {
    for (const auto& h : hosts) add(sc + "://" + h + "/p");
    for (const auto& u : userinfos) add(sc + "://" + u + "lumeto.es/p");
    for (const auto& p : ports) add(sc + "://lumeto.es" + p + "/p");
    for (const auto& p : paths) add(sc + "://lumeto.es" + p);
    for (const auto& q : queries) add(sc + "://lumeto.es/p" + q);
    for (const auto& f : fragments) add(sc + "://lumeto.es/p" + f);
  }
  // Random combinations, fixed seed.
  std::mt19937 rng(7);
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
  };
  const std::vector<std::string> separators = {"://", ":", ":/", ":\\\\", ":/\\", ":///", "://\t"};
  for (int i = 0; i < 1500; ++i) {
    add(pick(schemes) + pick(separators) + pick(userinfos) + pick(hosts) + pick(ports) +
        pick(paths) + pick(queries) + pick(fragments));
  }
  // Opaque paths and scheme-only addresses.
  for (const char* s : {"mailto:info@lumeto.es",
                        "tel:+34 600 000 000",
                        "javascript:void(0)",
                        "JavaScript:alert(1)",
                        "data:text/html,<b>hi</b>",
                        "data:,a b  ?x#y",
                        "about:blank",
                        "about:BLANK#x",
                        "blob:https://lumeto.es/uuid",
                        "blob:http://lumeto.es:81/x",
                        "blob:ftp://h/x",
                        "blob:lumeto.es",
                        "sc:\\../",
                        "sc:a b\t?c d#e f",
                        "non-special:opaque  ?hi",
                        "a:",
                        "x:/.//y",
                        "web+demo:/.//not-a-host/",
                        "lumeto://localhost/index.html",
                        "ipc://localhost/plugin%3Aopener%7Copen_url",
                        "file:///C:/a/../../b",
                        "file://localhost/etc",
                        "file://LOCALHOST/x",
                        "file:c:\\foo",
                        "file:/C|/x",
                        "file://host/C:/x",
                        "file:..",
                        "file:///./..",
                        "FILE:///tmp/a b.pdf",
                        "file://[::1]/x",
                        "file://0x7f.1/x"}) {
    add(s);
  }
  // Relative references against several bases.
  const std::vector<const char*> bases = {"https://lumeto.es/dashboard/a?b#c",
                                          "file:///C:/dir/file",
                                          "sc://h/p/q",
                                          "about:blank",
                                          "http://[::1]:81/x/y",
                                          "non-special:/a/b"};
  const std::vector<std::string> relatives = {"",
                                              "../x",
                                              "//evil.test/p",
                                              "?q",
                                              "#f",
                                              "\\x",
                                              "/\\evil.test",
                                              "C:/x",
                                              "file:x",
                                              "http:x",
                                              "http:/x",
                                              "https:evil.test",
                                              "./",
                                              "..",
                                              "/..//x",
                                              "%2e%2e/x",
                                              "//",
                                              "///x",
                                              "\\\\evil.test\\x",
                                              "  \t/x\n",
                                              "C|",
                                              "/C|/x",
                                              "x:",
                                              "//@evil.test",
                                              "..\\..\\x",
                                              "?",
                                              "#",
                                              "/.//x",
                                              "///",
                                              "//lumeto.es:0/"};
  for (const char* b : bases) {
    for (const auto& r : relatives) add(r, b);
  }
  return out;
}

std::vector<Input> wpt_inputs(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  std::vector<Input> out;
  auto data = json::parse(lumeto::json_text::replace_lone_surrogates(ss.str()));
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    Input in{c["input"].get<std::string>(), std::nullopt};
    if (c.contains("base") && c["base"].is_string()) in.base = c["base"].get<std::string>();
    // Inputs holding U+FFFD from lone surrogates would not reach the engine identically.
    if (in.input.find("\xef\xbf\xbd") != std::string::npos) continue;
    out.push_back(std::move(in));
  }
  return out;
}

// ---- Our side ----------------------------------------------------------------------------------

json ours(const Input& in) {
  std::optional<lumeto::url::Url> base;
  if (in.base) {
    auto b = lumeto::url::parse(*in.base);
    if (!b) return nullptr;
    base = b.value();
  }
  auto u = lumeto::url::parse(in.input, base ? &*base : nullptr);
  if (!u) return nullptr;
  return json{{"href", u->href()},         {"origin", u->origin()},     {"protocol", u->protocol()},
              {"username", u->username()}, {"password", u->password()}, {"host", u->host()},
              {"hostname", u->hostname()}, {"port", u->port()},         {"pathname", u->pathname()},
              {"search", u->search()},     {"hash", u->hash()}};
}

// ---- Engine side -------------------------------------------------------------------------------

struct Engine {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::string result;
  std::string error;
};

const char* kScript = R"JS(
const cases = JSON.parse(data);
return JSON.stringify(cases.map(([input, base]) => {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return {href: u.href, origin: u.origin, protocol: u.protocol, username: u.username,
            password: u.password, host: u.host, hostname: u.hostname, port: u.port,
            pathname: u.pathname, search: u.search, hash: u.hash};
  } catch (e) {
    return null;
  }
}));
)JS";

void on_js_done(GObject* source, GAsyncResult* res, gpointer user_data) {
  auto* engine = static_cast<Engine*>(user_data);
  GError* err = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
  if (err != nullptr) {
    engine->error = err->message;
    g_error_free(err);
  } else {
    g_autofree char* s = jsc_value_to_string(value);
    engine->result = s ? s : "";
    g_object_unref(value);
  }
  g_main_loop_quit(engine->loop);
}

gboolean on_timeout(gpointer user_data) {
  auto* engine = static_cast<Engine*>(user_data);
  engine->error = "timed out waiting for the engine";
  g_main_loop_quit(engine->loop);
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
  if (event == WEBKIT_LOAD_FINISHED) g_main_loop_quit(static_cast<Engine*>(user_data)->loop);
}

std::optional<json> engine_results(const std::vector<Input>& inputs) {
  Engine engine;
  const guint timeout = g_timeout_add_seconds(120, on_timeout, &engine);
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &engine);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "data:text/html,<!doctype html><title>u</title>");
  g_main_loop_run(engine.loop);
  if (!engine.error.empty()) {
    std::cerr << engine.error << "\n";
    return std::nullopt;
  }

  json cases = json::array();
  for (const auto& in : inputs) {
    cases.push_back(json::array({in.input, in.base ? json(*in.base) : json(nullptr)}));
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  std::string payload = cases.dump(-1, ' ', true);
  g_variant_builder_add(&args, "{sv}", "data", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kScript, -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, on_js_done, &engine);
  g_main_loop_run(engine.loop);
  g_source_remove(timeout);
  gtk_widget_destroy(window);
  g_main_loop_unref(engine.loop);
  if (!engine.error.empty()) {
    std::cerr << "engine script failed: " << engine.error << "\n";
    return std::nullopt;
  }
  return json::parse(engine.result);
}

std::string show(const Input& in) {
  json j = {{"input", in.input}, {"base", in.base ? json(*in.base) : json(nullptr)}};
  return j.dump(-1, ' ', true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_engine_diff <urltestdata.json>\n";
    return 2;
  }
  gtk_init(&argc, &argv);

  std::set<Input> unique;
  std::vector<Input> inputs;
  for (auto& in : generated_corpus()) {
    if (unique.insert(in).second) inputs.push_back(in);
  }
  const std::size_t generated = inputs.size();
  for (auto& in : wpt_inputs(argv[1])) {
    if (unique.insert(in).second) inputs.push_back(in);
  }

  auto theirs = engine_results(inputs);
  if (!theirs || !theirs->is_array() || theirs->size() != inputs.size()) {
    std::cerr << "no usable answer from the engine\n";
    return 1;
  }

  const bool list_mode = std::getenv("LUMETO_DIFF_LIST") != nullptr;

  int unexpected = 0;
  std::map<std::string, int> excused;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    const json mine = ours(in);
    const json& eng = (*theirs)[i];
    std::vector<std::string> differing;
    if (mine.is_null() != eng.is_null()) {
      differing.push_back("failure");
    } else if (!mine.is_null()) {
      for (const char* f : kFields) {
        if (mine[f] != eng[f]) differing.push_back(f);
      }
    }
    if (differing.empty()) continue;
    const KnownDeviation* rule = nullptr;
    for (const auto& k : kKnownDeviations) {
      const bool covered =
          std::all_of(differing.begin(), differing.end(),
                      [&](const std::string& f) { return k.fields.count(f) != 0; });
      const bool both_parse = !mine.is_null() && !eng.is_null();
      if (covered && (both_parse || k.fields.count("failure")) && k.applies(in, mine, eng)) {
        rule = &k;
        break;
      }
    }
    if (rule != nullptr) {
      ++excused[rule->name];
      if (!list_mode) continue;
    } else {
      ++unexpected;
    }
    std::string fields;
    for (auto& f : differing) fields += (fields.empty() ? "" : " ") + f;
    std::cout << (rule ? std::string("known (") + rule->name + ") " : std::string("MISMATCH "))
              << show(in) << " [" << fields << "]\n  ours:   " << mine.dump(-1, ' ', true)
              << "\n  engine: " << eng.dump(-1, ' ', true) << "\n";
  }
  std::cout << inputs.size() << " inputs (" << generated << " generated), " << unexpected
            << " unexpected differences\n";
  for (const auto& [name, count] : excused) {
    std::cout << "  known engine deviation \"" << name << "\": " << count << " inputs\n";
  }
  return unexpected == 0 ? 0 : 1;
}
