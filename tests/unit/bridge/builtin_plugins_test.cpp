/*
 * Drives the built-in bridge plugins for events, resources, images, menus, windows, web views and
 * paths through handle_command, along with the parsers, tables and registries they use. The call
 * helper builds an Invocation from web view "main" of window "main" and checks that a known
 * command answered exactly once. It then turns the BridgeResponse into an Answer that compares its
 * JSON, error text or raw bytes. Fixtures hand each plugin stub callbacks that record evaluated
 * scripts, shown pop-ups and queued work, and a shared ResourceTable links plugins to resources.
 * The last test pushes deeply nested payloads through both transports and the dispatcher to check
 * the nesting limit from end to end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <limits>

#include "answer_scripts.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/message.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/permission_authority.hpp"
#include "bridge/plugins/event_plugin.hpp"
#include "bridge/plugins/image_plugin.hpp"
#include "bridge/plugins/menu_plugin.hpp"
#include "bridge/plugins/path_plugin.hpp"
#include "bridge/plugins/resources.hpp"
#include "bridge/plugins/window_plugin.hpp"
#include "bridge/scheme.hpp"
#include "shell/image_decode_gtk.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

// The outcome of one command in a comparable form: ok with a JSON value, ok with raw bytes, or not
// ok with the error text kept in value. The defaulted == compares all three fields.
struct Answer {
  bool ok = false;
  J value;      // JSON answers and failures
  Bytes bytes;  // raw answers
  bool operator==(const Answer&) const = default;
};
// Lets gtest print an Answer in failure messages, showing the bytes by their count only.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "ok " : "error ") << a.value.dump() << " (" << a.bytes.size() << " bytes)";
}
Answer ok(J v) {
  return {true, std::move(v), {}};
}
// Error texts are stored as a JSON string, the same way call stores a kError response.
Answer fail(std::string text) {
  return {false, J(std::move(text)), {}};
}

// One command call from web view "main" of window "main"; nullopt when the plugin does not know
// the command.
std::optional<Answer> call(Plugin& plugin, std::string command, Body body = J::object(),
                           std::string webview = "main") {
  // got keeps the last response, and answers counts calls of respond, so a plugin that answers
  // twice or not at all is caught below.
  std::optional<BridgeResponse> got;
  int answers = 0;
  Invocation inv;
  inv.command = std::move(command);
  inv.request.body = std::move(body);
  inv.window_label = "main";
  inv.webview_label = std::move(webview);
  inv.respond = [&](BridgeResponse r) {
    ++answers;
    got = std::move(r);
  };
  // handle_command returns whether the plugin knows the command. Here a known command must respond
  // before returning; the asynchronous image tests pass a runner that works inline for this
  // reason.
  const bool known = plugin.handle_command(inv);
  EXPECT_EQ(answers, known ? 1 : 0) << inv.command;
  if (!known) return std::nullopt;
  // A known command that never responded has already failed the check above; the default Answer
  // (not ok, null value) keeps the test running.
  if (!got) return Answer{};
  switch (got->kind) {
    case BridgeResponse::Kind::kError:
      // Error payloads are read as a JSON string; nlohmann throws if the error is another kind of
      // value.
      return fail(got->error.get<std::string>());
    case BridgeResponse::Kind::kBytes:
      return Answer{true, J(), got->bytes};
    case BridgeResponse::Kind::kJson:
      break;
  }
  // JSON answers arrive as text and are parsed back, so comparisons ignore how the text was
  // formatted.
  return ok(J::parse(got->json));
}

// ---- event ------------------------------------------------------------------------------------

EventTarget target(const J& j) {
  // from_json reports bad input as a failed Result; the test is flagged and a default target is
  // returned so the loop still reaches every case.
  auto t = EventTarget::from_json(j);
  EXPECT_TRUE(t.ok()) << j.dump();
  return t ? *t : EventTarget{};
}

// An Any listener matches every emitted target. An AnyLabel emission with label L matches Window
// or Webview listeners labelled L, but not App. A Window listener does not match a Webview of the
// same label.
TEST(EventTargets, Matching) {
  struct Case {
    J listener, emitted;
    bool matches;
  };
  const J any{{"kind", "Any"}};
  const J any_main{{"kind", "AnyLabel"}, {"label", "main"}};
  const J win_main{{"kind", "Window"}, {"label", "main"}};
  const J wv_main{{"kind", "Webview"}, {"label", "main"}};
  const J win_other{{"kind", "Window"}, {"label", "other"}};
  const J app{{"kind", "App"}};
  const Case cases[] = {
      {any, win_main, true},
      {any, app, true},
      {win_main, win_main, true},
      {win_main, wv_main, false},
      {win_main, win_other, false},
      {win_main, any_main, true},
      {wv_main, any_main, true},
      {app, any_main, false},
      {any_main, wv_main, true},
      {any_main, win_other, false},
      {app, app, true},
      {app, win_main, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(event_target_matches(target(c.listener), target(c.emitted)), c.matches)
        << c.listener.dump() << " <- " << c.emitted.dump();
  }
  // "Tray" is not a target kind, so it is refused.
  EXPECT_FALSE(EventTarget::from_json(J{{"kind", "Tray"}}).ok());
  // A Window target needs a label.
  EXPECT_FALSE(EventTarget::from_json(J{{"kind", "Window"}}).ok());  // no label
  // to_json gives back the JSON the target was read from.
  EXPECT_EQ(target(win_main).to_json(), win_main);
  EXPECT_EQ(target(any).to_json(), any);
}

TEST(EventNames, Validation) {
  // Letters, digits, ":", "/", "-" and "_" are accepted, as these cases show.
  for (const char* good : {"lumeto://drag-drop", "a_b:c/d-e", "X9"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  }
  // An empty name, a space, a dot, a non-ASCII letter and a quote are each refused.
  for (const char* bad : {"", "a b", "a.b", "ñ", "a\"b"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

// One script handed to the evaluate callback, with the label of the web view it was meant for.
struct Evaluated {
  std::string webview;
  std::string script;
};

TEST(EventPlugin, ListenEmitUnlisten) {
  std::vector<Evaluated> scripts;
  // The plugin evaluates scripts only through this callback, so the order of scripts is the order
  // of the plugin's calls.
  EventPlugin events([&](const std::string& webview, std::string script) {
    scripts.push_back({webview, std::move(script)});
  });
  const J any{{"kind", "Any"}};
  const J win_main{{"kind", "Window"}, {"label", "main"}};

  // The expected scripts below come from the helpers the plugin itself calls, so they check only
  // the wiring (which script, for which page, with which ids); the helpers' own output is pinned
  // text by text in page_scripts_test.cpp (EventScripts).
  auto first = call(events, "listen", J{{"event", "ping"}, {"target", any}, {"handler", 11}});
  // listen answers the new listener's event id, which later scripts and unlisten refer to.
  ASSERT_TRUE(first && first->ok);
  const auto id1 = first->value.get<std::uint32_t>();
  // Registering also evaluates one listen script, and only in the page that listened.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].webview, "main");
  EXPECT_EQ(scripts[0].script, event_listen_script("ping", id1, any, 11));

  // A second listener from web view "side" whose target is window "main", not Any.
  auto second =
      call(events, "listen", J{{"event", "ping"}, {"target", win_main}, {"handler", 12}}, "side");
  ASSERT_TRUE(second && second->ok);
  const auto id2 = second->value.get<std::uint32_t>();
  // Ids are distinct even though both listeners share the event name.
  EXPECT_NE(id1, id2);

  // emit reaches both pages; emit_to a webview target only the listener for any target.
  scripts.clear();
  // emit answers null and sends each page one dispatch script that carries only that page's own
  // listener ids.
  EXPECT_EQ(call(events, "emit", J{{"event", "ping"}, {"payload", J{{"n", 1}}}}), ok(nullptr));
  ASSERT_EQ(scripts.size(), 2u);
  const J record{{"event", "ping"}, {"payload", J{{"n", 1}}}};
  EXPECT_EQ(scripts[0].webview, "main");
  EXPECT_EQ(scripts[0].script, event_dispatch_script(record, {id1}));
  EXPECT_EQ(scripts[1].webview, "side");
  EXPECT_EQ(scripts[1].script, event_dispatch_script(record, {id2}));

  scripts.clear();
  // A Webview "x" target matches the Any listener id1 but not id2, which is bound to window
  // "main". The payload that was left out shows up as null in the dispatched record.
  EXPECT_EQ(call(events, "emit_to",
                 J{{"event", "ping"}, {"target", {{"kind", "Webview"}, {"label", "x"}}}}),
            ok(nullptr));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].script,
            event_dispatch_script(J{{"event", "ping"}, {"payload", nullptr}}, {id1}));

  // The shell's close-request question.
  EXPECT_TRUE(events.listeners().listens("ping", "main"));
  // listens is per event name, so "pong" has no listener.
  EXPECT_FALSE(events.listeners().listens("pong", "main"));

  scripts.clear();
  // unlisten answers null and tells the page with an unlisten script.
  EXPECT_EQ(call(events, "unlisten", J{{"event", "ping"}, {"eventId", id1}}), ok(nullptr));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].script, event_unlisten_script("ping", id1));
  scripts.clear();
  // An emit from the host side, with payload 5 and no target, now reaches only "side".
  events.emit("ping", 5, std::nullopt);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].webview, "side");

  // A load that starts (and may fail) leaves the page and its listeners; a new document that
  // commits in "side" forgets them.
  using Stage = Plugin::PageLoad::Stage;
  // A load that has only started keeps the page's listeners, so the next emit still reaches
  // "side".
  events.on_page_load({Stage::kStarted, "side", "lumeto://localhost/", DocumentNumber{}});
  scripts.clear();
  events.emit("ping", 5, std::nullopt);
  EXPECT_EQ(scripts.size(), 1u);
  // A committed load with a new document number drops the listeners "side" had.
  events.on_page_load({Stage::kCommitted, "side", "lumeto://localhost/", DocumentNumber{1}});
  scripts.clear();
  events.emit("ping", 5, std::nullopt);
  EXPECT_TRUE(scripts.empty());
  // The listener of "main" was removed by unlisten earlier, so none of the web views listens any
  // more.
  EXPECT_FALSE(events.listeners().listens("ping", "main"));
}

TEST(EventPlugin, ArgumentErrors) {
  // The cases below fail or answer before any page script is needed, so no evaluate callback is
  // given.
  EventPlugin events(nullptr);
  // An invalid event name fails with the usual argument prefix and kInvalidEventNameText.
  EXPECT_EQ(call(events, "emit", J{{"event", "bad name"}}),
            fail("invalid args `event` for command `emit`: " + std::string(kInvalidEventNameText)));
  // target is required by listen, so the missing-key text applies.
  EXPECT_EQ(call(events, "listen", J{{"event", "e"}, {"handler", 1}}),
            fail("invalid args `target` for command `listen`: command listen missing required "
                 "key target"));
  // An unknown target kind fails; only the outcome is checked here, not its text.
  auto bad_kind = call(events, "emit_to", J{{"event", "e"}, {"target", {{"kind", "Nope"}}}});
  ASSERT_TRUE(bad_kind);
  EXPECT_FALSE(bad_kind->ok);
  // Removing an id that was never registered is not an error.
  EXPECT_EQ(call(events, "unlisten", J{{"event", "e"}, {"eventId", 99}}), ok(nullptr));
  // "once" is not a command of this plugin, so it gives nullopt and no answer.
  EXPECT_EQ(call(events, "once"), std::nullopt);
}

// ---- resources and images ----------------------------------------------------------------------

struct Thing final : Resource {};

// The table hands out distinct ids. get<T> returns null when the stored resource is of another
// type, as with the Thing under id a read as an Image.
TEST(ResourceTable, AddGetClose) {
  auto table = std::make_shared<ResourceTable>();
  const ResourceId a = *table->add(std::make_shared<Thing>());
  const ResourceId b = *table->add(std::make_shared<Image>());
  EXPECT_NE(a, b);
  EXPECT_NE(table->get<Thing>(a), nullptr);
  EXPECT_EQ(table->get<Image>(a), nullptr);  // wrong type
  EXPECT_NE(table->get<Image>(b), nullptr);

  // The plugin works on the same table, so its close is visible through the table directly.
  ResourcesPlugin resources(table);
  EXPECT_EQ(call(resources, "close", J{{"rid", a}}), ok(nullptr));
  EXPECT_EQ(table->find(a), nullptr);
  // A second close of the same id fails with the unknown-resource text.
  EXPECT_EQ(call(resources, "close", J{{"rid", a}}), fail(bad_resource_text(a)));
  // 2^40 does not fit in 32 bits, so the id is refused as an argument before any lookup.
  EXPECT_EQ(call(resources, "close", J{{"rid", 1ull << 40}}),
            fail("invalid args `rid` for command `close`: invalid value: integer `1099511627776`, "
                 "expected u32"));
  // "open" is not one of this plugin's commands.
  EXPECT_EQ(call(resources, "open"), std::nullopt);
  // After a was closed, only the image b remains in the table.
  EXPECT_EQ(table->size(), 1u);
}

// Reads a test file from the source tree; on failure the test is flagged and empty bytes are
// returned.
Bytes fixture(const char* name) {
  auto bytes = read_file_bytes(std::string(LUMETO_SOURCE_DIR) + "/tests/unit/bridge/data/" + name);
  EXPECT_TRUE(bytes.ok());
  return bytes ? *bytes : Bytes{};
}

// Builds an image from raw RGBA with no runner given. A 2x1 image needs 2*1*4 = 8 bytes, which px
// has.
TEST(ImagePlugin, NewRgbaSize) {
  auto table = std::make_shared<ResourceTable>();
  ImagePlugin images(table, shell::decode_image);
  const Bytes px{1, 2, 3, 4, 5, 6, 7, 8};
  auto made = call(images, "new", J{{"rgba", px}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made && made->ok);
  const J rid = made->value;
  EXPECT_EQ(call(images, "size", J{{"rid", rid}}), ok(J{{"width", 2}, {"height", 1}}));
  // rgba answers the pixels as a raw bytes response, not as JSON.
  EXPECT_EQ(call(images, "rgba", J{{"rid", rid}}), (Answer{true, J(), px}));

  // 3x1 needs 3*1*4 = 12 bytes, so the 8 given are refused and the message names both counts.
  EXPECT_EQ(call(images, "new", J{{"rgba", px}, {"width", 3}, {"height", 1}}),
            fail("the RGBA data of a 3x1 image must be 12 bytes long, not 8"));
  // A zero width is refused, even though the empty data matches the zero length it would need.
  EXPECT_EQ(call(images, "new", J{{"rgba", J::array()}, {"width", 0}, {"height", 1}}),
            fail("image width and height must not be zero"));
  // 256 does not fit in a byte, so the array is refused as a byte sequence.
  EXPECT_EQ(call(images, "new", J{{"rgba", {1, 256}}, {"width", 1}, {"height", 1}}),
            fail("invalid args `rgba` for command `new`: expected a sequence of bytes"));
  // 999 was never handed out by this table.
  EXPECT_EQ(call(images, "size", J{{"rid", 999}}), fail(bad_resource_text(999)));
}

TEST(ImagePlugin, DecodesPng) {
  auto table = std::make_shared<ResourceTable>();
  // Blocking work runs inline here, so answers arrive before `call` returns.
  ImagePlugin images(table, shell::decode_image, [](std::function<void()> work) { work(); });
  // A 2x2 PNG with an alpha channel, kept in the source tree.
  const std::string path = std::string(LUMETO_SOURCE_DIR) + "/tests/unit/bridge/data/rgba_2x2.png";

  auto from_path = call(images, "from_path", J{{"path", path}});
  ASSERT_TRUE(from_path && from_path->ok) << *from_path;
  EXPECT_EQ(call(images, "size", J{{"rid", from_path->value}}), ok(J{{"width", 2}, {"height", 2}}));
  // Straight alpha is kept, a fully transparent pixel included.
  const Bytes rgba{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255};
  // The four pixels come back unchanged in RGBA order, including the one whose alpha is 0 and
  // whose colour bytes are 0.
  EXPECT_EQ(call(images, "rgba", J{{"rid", from_path->value}}), (Answer{true, J(), rgba}));

  // An RGB image gains an opaque alpha channel; raw and JSON byte bodies both work.
  const Bytes rgb_png = fixture("rgb_3x1.png");
  // from_bytes accepts the encoded file either as a raw bytes body or as a JSON object with a
  // "bytes" array; both give the same pixels.
  for (Body body : {Body(rgb_png), Body(J{{"bytes", rgb_png}})}) {
    auto decoded = call(images, "from_bytes", body);
    ASSERT_TRUE(decoded && decoded->ok) << *decoded;
    EXPECT_EQ(call(images, "rgba", J{{"rid", decoded->value}}),
              (Answer{true, J(), Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}}));
  }

  // Three bytes are not an image, so decoding fails.
  auto garbage = call(images, "from_bytes", J{{"bytes", {1, 2, 3}}});
  ASSERT_TRUE(garbage);
  EXPECT_FALSE(garbage->ok);
  // The first 40 bytes of a valid PNG are cut off before the pixel data, so decoding fails.
  auto truncated = call(images, "from_bytes", Bytes(rgb_png.begin(), rgb_png.begin() + 40));
  ASSERT_TRUE(truncated);
  EXPECT_FALSE(truncated->ok);
  // A missing file fails with an error that starts with the read failure and the path; rfind at
  // position 0 checks only that start.
  auto missing = call(images, "from_path", J{{"path", "/nonexistent/x.png"}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->value.get<std::string>().rfind("failed to read /nonexistent/x.png: ", 0), 0u);
}

TEST(ImagePlugin, FromPathReadsOnlyBoundedRegularFiles) {
  // A device without end, a directory and a FIFO with no writer: refused at once, never read.
  const std::string fifo = ::testing::TempDir() + "image_fifo_" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each path is refused as not a regular file. Reading /dev/zero would not end, and opening a
  // FIFO with no writer for reading blocks.
  for (const std::string& path : {std::string("/dev/zero"), std::string("/tmp"), fifo}) {
    auto read = read_file_bytes(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_NE(read.error().find("not a regular file"), std::string::npos) << read.error();
  }
  ::unlink(fifo.c_str());
  // A real regular file is read with the default size limit.
  const std::string png = std::string(LUMETO_SOURCE_DIR) + "/tests/unit/bridge/data/rgba_2x2.png";
  EXPECT_TRUE(read_file_bytes(png).ok());
  // With a 10-byte limit, the same file is refused for its size.
  auto big = read_file_bytes(png, 10);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("larger than 10 bytes"), std::string::npos) << big.error();

  // The plugin hands the read to its runner and answers from there.
  std::vector<std::function<void()>> queued;
  auto table = std::make_shared<ResourceTable>();
  // This runner only queues the work, so an answer can come only once the test runs that work.
  ImagePlugin images(table, shell::decode_image,
                     [&](std::function<void()> work) { queued.push_back(std::move(work)); });
  std::optional<BridgeResponse> got;
  Invocation inv;
  inv.command = "from_path";
  inv.request.body = J{{"path", png}};
  inv.respond = [&](BridgeResponse r) { got = std::move(r); };
  // The command is known and accepted, but nothing has answered yet.
  ASSERT_TRUE(images.handle_command(inv));
  EXPECT_FALSE(got);
  ASSERT_EQ(queued.size(), 1u);
  // Running the queued read produces the JSON answer, the id of the new image.
  queued[0]();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, BridgeResponse::Kind::kJson);
}

// image_from_json takes three forms: the id of an Image already in the table, an array of encoded
// file bytes decoded with the given function, or an object with rgba, width and height.
TEST(ImageArguments, Forms) {
  ResourceTable table;
  auto held = std::make_shared<Image>();
  held->width = held->height = 1;
  held->rgba = {9, 9, 9, 9};
  // The 1x1 image stored here carries four bytes, matching 1*1*4.
  const ResourceId rid = *table.add(held);

  auto by_rid = image_from_json(J(rid), table, shell::decode_image);
  ASSERT_TRUE(by_rid.ok());
  // An id gives back the same Image the table holds; the pointers are equal.
  EXPECT_EQ(by_rid->get(), held.get());
  // The encoded 3x1 PNG decodes to width 3.
  auto by_bytes = image_from_json(J(fixture("rgb_3x1.png")), table, shell::decode_image);
  ASSERT_TRUE(by_bytes.ok());
  EXPECT_EQ((*by_bytes)->width, 3u);
  auto by_rgba = image_from_json(J{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, table,
                                 shell::decode_image);
  ASSERT_TRUE(by_rgba.ok());
  EXPECT_EQ((*by_rgba)->rgba, (Bytes{1, 2, 3, 4}));
  // rid + 1 was never handed out, and true is none of the three forms.
  EXPECT_FALSE(image_from_json(J(rid + 1), table, shell::decode_image).ok());
  EXPECT_FALSE(image_from_json(J(true), table, shell::decode_image).ok());
}

// ---- menu -------------------------------------------------------------------------------------

struct MenuFixture {
  // Shared so that tests can read nodes straight from the table through get<MenuNode>.
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
  std::vector<Evaluated> scripts;
  std::optional<MenuSnapshot> shown;
  std::string shown_in;
  // The activation callback handed over by the last pop-up; a test calls it to play a user's
  // choice.
  MenuPlugin::Activation activation;
  // The pop-up stub records the snapshot, window and activation callback, then reports success at
  // once through done. The evaluate stub records scripts the way the event tests do.
  MenuPlugin menu{table, shell::decode_image,
                  [this](MenuSnapshot m, std::string window, std::optional<PopupPosition>,
                         MenuPlugin::Activation activated, std::function<void(Status<>)> done) {
                    shown = std::move(m);
                    shown_in = window;
                    activation = std::move(activated);
                    done(lumeto::ok());
                  },
                  [this](const std::string& webview, std::string script) {
                    scripts.push_back({webview, std::move(script)});
                  }};

  // [rid, id] of a new resource.
  J make(const std::string& kind, J options = J::object(), std::optional<int> handler = {}) {
    // The body of "new": kind, options and, when given, the page callback id of a handler.
    J args{{"kind", kind}, {"options", std::move(options)}};
    if (handler) args["handler"] = *handler;
    auto a = call(menu, "new", args);
    EXPECT_TRUE(a && a->ok) << (a ? a->value.dump() : "unknown");
    // A failed make returns [0, ""], so later calls on it fail instead of indexing a missing
    // value.
    return a && a->ok ? a->value : J::array({0, ""});
  }
  // "items" answers one [rid, id, kind] entry per item; the id is the second element.
  std::vector<std::string> ids(const J& rid, const std::string& kind) {
    auto a = call(menu, "items", J{{"rid", rid}, {"kind", kind}});
    std::vector<std::string> out;
    if (a && a->ok) {
      for (const auto& e : a->value) out.push_back(e[1].get<std::string>());
    }
    return out;
  }
};

// The depth limit holds whether a chain grows at its top, at its bottom, or is made in one call.
TEST(MenuPlugin, DepthIsLimitedWhicheverWayATreeGrows) {
  MenuFixture f;
  // Appends child, taken as a Submenu, to the parent submenu and returns the answer.
  auto append = [&](const J& parent, const J& child) {
    return call(f.menu, "append",
                J{{"rid", parent[0]}, {"kind", "Submenu"}, {"items", {{child[0], "Submenu"}}}});
  };
  // The exact refusal text, built from kMaxMenuDepth.
  const std::string too_deep =
      "menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep";
  // Growing at the top: each new submenu takes the chain so far.
  J top = f.make("Submenu", J{{"text", "0"}});
  // bottom keeps the first submenu, which ends up as the chain's deepest leaf.
  const J bottom = top;
  // After the loop the chain holds kMaxMenuDepth + 1 submenus, from "0" at the bottom to the last
  // one made, each appended above the chain so far.
  for (std::size_t i = 1; i <= kMaxMenuDepth; ++i) {
    J next = f.make("Submenu", J{{"text", std::to_string(i)}});
    ASSERT_EQ(append(next, top), ok(nullptr)) << i;
    top = next;
  }
  // One more level above the full chain is refused.
  EXPECT_EQ(append(f.make("Submenu", J{{"text", "over"}}), top), fail(too_deep));
  // Growing at the bottom: the chain's leaf takes one more level.
  EXPECT_EQ(append(bottom, f.make("Submenu", J{{"text", "under"}})), fail(too_deep));
  // Made in one call with nested items.
  J nested = J{{"text", "leaf"}, {"items", J::array()}};
  // Wrapping the leaf kMaxMenuDepth + 1 times gives kMaxMenuDepth + 2 levels counting the leaf,
  // one past what the chain above was allowed, so the single "new" call is refused.
  for (std::size_t i = 0; i <= kMaxMenuDepth; ++i)
    nested = J{{"text", "n"}, {"items", J::array({nested})}};
  auto made = call(f.menu, "new", J{{"kind", "Submenu"}, {"options", nested}});
  EXPECT_EQ(made, fail(too_deep));
  // Taken out again, the chain's leaf has room.
  EXPECT_EQ(call(f.menu, "remove_at", J{{"rid", top[0]}, {"kind", "Submenu"}, {"position", 0}})->ok,
            true);
  // Removing top's only item cuts it off, leaving a chain of kMaxMenuDepth levels under bottom, so
  // one more level now fits.
  EXPECT_EQ(append(bottom, f.make("Submenu", J{{"text", "under"}})), ok(nullptr));
}

// Each item is held by one container, once: the menus are a tree, and every walk (pop-ups,
// `get`, the depth check) visits each node once. Holding an item twice per level used to double
// the walks' work with every level (28 levels: seconds for one `append` on the main thread).
TEST(MenuPlugin, EveryItemIsHeldOnce) {
  // Each item may be held by only one container, and only once.
  MenuFixture f;
  // The refusal text for an item that is already held somewhere.
  const std::string held_already = "a menu item is already in a menu; remove it from there first";
  // Appends every child as a Submenu reference in one call.
  auto append = [&](const J& parent, std::vector<J> children) {
    J refs = J::array();
    for (const J& c : children) refs.push_back({c[0], "Submenu"});
    return call(f.menu, "append", J{{"rid", parent[0]}, {"kind", "Submenu"}, {"items", refs}});
  };
  // Counts the nodes of a menu's snapshot, the root included, by walking it recursively.
  auto shown_nodes = [&](const J& rid) {
    std::function<std::size_t(const MenuSnapshot&)> count = [&](const MenuSnapshot& s) {
      std::size_t n = 1;
      for (const auto& c : s.items) n += count(c);
      return n;
    };
    // A null node flags the test and counts as zero.
    auto node = f.table->get<MenuNode>(rid.get<ResourceId>());
    EXPECT_TRUE(node);
    return node ? count(f.menu.snapshot(*node)) : 0;
  };

  // 28 levels, each trying to hold the level below twice (in one call, then in a second one).
  J below = f.make("Submenu", J{{"id", "leaf"}, {"text", "0"}});
  // Each level tries to take the level below twice in one call (refused), then once (accepted),
  // then again in a second call (refused).
  for (int level = 1; level <= 28; ++level) {
    J next = f.make("Submenu", J{{"text", std::to_string(level)}});
    ASSERT_EQ(append(next, {below, below}), fail(held_already)) << level;
    ASSERT_EQ(append(next, {below}), ok(nullptr)) << level;
    ASSERT_EQ(append(next, {below}), fail(held_already)) << level;
    below = next;
  }
  // 28 levels above the leaf give 29 nodes. If every level held the one below twice, the snapshot
  // would hold 2^29 - 1 nodes.
  EXPECT_EQ(shown_nodes(below[0]), 29u);
  // get still finds "leaf" at the bottom of all 28 levels.
  EXPECT_EQ(call(f.menu, "get", J{{"rid", below[0]}, {"kind", "Submenu"}, {"id", "leaf"}})->ok,
            true);

  // One item in two menus: the second waits until the first lets it go.
  const J a = f.make("Submenu", J{{"text", "A"}});
  const J b = f.make("Submenu", J{{"text", "B"}});
  const J item = f.make("Submenu", J{{"text", "x"}});
  // item now belongs to a.
  ASSERT_EQ(append(a, {item}), ok(nullptr));
  // While a holds it, neither an append to b nor a new menu listing it may take it.
  EXPECT_EQ(append(b, {item}), fail(held_already));
  EXPECT_EQ(
      call(f.menu, "new", J{{"kind", "Menu"}, {"options", J{{"items", {{item[0], "Submenu"}}}}}}),
      fail(held_already));
  // Removing item from a lets it go.
  EXPECT_EQ(
      call(f.menu, "remove", J{{"rid", a[0]}, {"kind", "Submenu"}, {"item", {item[0], "Submenu"}}}),
      ok(nullptr));
  // Once released, item can go into b.
  EXPECT_EQ(append(b, {item}), ok(nullptr));
  // a is back to its root alone, and b holds one item.
  EXPECT_EQ(shown_nodes(a[0]), 1u);
  EXPECT_EQ(shown_nodes(b[0]), 2u);
  // A refused call changes nothing: all of its items or none.
  const J fresh = f.make("Submenu", J{{"text", "y"}});
  // fresh comes before item in the same call, yet the whole call is refused and fresh is not added
  // either.
  EXPECT_EQ(append(a, {fresh, item}), fail(held_already));
  EXPECT_EQ(shown_nodes(a[0]), 1u);
  // Alone, fresh is accepted.
  EXPECT_EQ(append(a, {fresh}), ok(nullptr));
  // A new menu made with the same new item twice is refused too.
  const J twice = f.make("Submenu", J{{"text", "z"}});
  // Listing one new item twice in a single "new" call is refused as well.
  EXPECT_EQ(call(f.menu, "new",
                 J{{"kind", "Submenu"},
                   {"options", J{{"items", {{twice[0], "Submenu"}, {twice[0], "Submenu"}}}}}}),
            fail(held_already));
}

// Covers insertion order, removal, search through submenus, and the rules against cycles and
// against a menu used as an item.
TEST(MenuPlugin, Edits) {
  MenuFixture f;
  // Items given inline in options become a menu item "a" and a predefined separator "sep".
  const J menu = f.make(
      "Menu",
      J{{"id", "root"},
        {"items", {J{{"id", "a"}, {"text", "A"}}, J{{"id", "sep"}, {"item", "Separator"}}}}});
  // make answers [rid, id]; here the id given in options comes back.
  EXPECT_EQ(menu[1], "root");
  const J b = f.make("MenuItem", J{{"id", "b"}, {"text", "B"}});
  const J c = f.make("Check", J{{"id", "c"}, {"text", "C"}, {"checked", true}});
  const J sub = f.make("Submenu", J{{"id", "sub"}, {"text", "More"}});
  const J rid = menu[0];

  EXPECT_EQ(
      call(f.menu, "append", J{{"rid", rid}, {"kind", "Menu"}, {"items", {{b[0], "MenuItem"}}}}),
      ok(nullptr));
  EXPECT_EQ(call(f.menu, "prepend", J{{"rid", rid}, {"kind", "Menu"}, {"items", {c[0], "Check"}}}),
            ok(nullptr));  // one [rid, kind] without the outer list
  // After append b and prepend c, the order is c, a, sep, b; inserting at position 2 puts sub
  // between a and sep.
  EXPECT_EQ(
      call(f.menu, "insert",
           J{{"rid", rid}, {"kind", "Menu"}, {"items", {{sub[0], "Submenu"}}}, {"position", 2}}),
      ok(nullptr));
  // ids lists the direct items in order: c, a, sub, sep, b.
  EXPECT_EQ(f.ids(rid, "Menu"), (std::vector<std::string>{"c", "a", "sub", "sep", "b"}));

  // remove takes the item's [rid, kind] reference and answers null.
  EXPECT_EQ(call(f.menu, "remove", J{{"rid", rid}, {"kind", "Menu"}, {"item", {b[0], "MenuItem"}}}),
            ok(nullptr));
  // remove_at answers the removed item as [rid, id, kind].
  EXPECT_EQ(call(f.menu, "remove_at", J{{"rid", rid}, {"kind", "Menu"}, {"position", 0}}),
            ok(J::array({c[0], "c", "Check"})));
  // A position past the end removes nothing and answers null.
  EXPECT_EQ(call(f.menu, "remove_at", J{{"rid", rid}, {"kind", "Menu"}, {"position", 9}}),
            ok(nullptr));
  // c and b are gone; a, sub and sep remain in order.
  EXPECT_EQ(f.ids(rid, "Menu"), (std::vector<std::string>{"a", "sub", "sep"}));

  // get searches submenus too.
  EXPECT_EQ(call(f.menu, "append",
                 J{{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{b[0], "MenuItem"}}}}),
            ok(nullptr));
  // get finds b one level down, inside sub, and answers its [rid, id, kind].
  EXPECT_EQ(call(f.menu, "get", J{{"rid", rid}, {"kind", "Menu"}, {"id", "b"}}),
            ok(J::array({b[0], "b", "MenuItem"})));
  // An id found nowhere answers null, not an error.
  EXPECT_EQ(call(f.menu, "get", J{{"rid", rid}, {"kind", "Menu"}, {"id", "zz"}}), ok(nullptr));

  // No menu inside itself, however deep; no menu as an item.
  EXPECT_EQ(call(f.menu, "append",
                 J{{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{sub[0], "Submenu"}}}}),
            fail("a menu cannot contain itself"));
  // inner is put inside sub, so sub inside inner would make a cycle.
  const J inner = f.make("Submenu", J{{"text", "In"}});
  ASSERT_EQ(call(f.menu, "append",
                 J{{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{inner[0], "Submenu"}}}}),
            ok(nullptr));
  // The cycle through inner is found and refused, just like sub inside itself.
  EXPECT_EQ(call(f.menu, "append",
                 J{{"rid", inner[0]}, {"kind", "Submenu"}, {"items", {{sub[0], "Submenu"}}}}),
            fail("a menu cannot contain itself"));
  // A resource of kind Menu cannot be an item anywhere.
  EXPECT_EQ(
      call(f.menu, "append", J{{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{rid, "Menu"}}}}),
      fail("a menu cannot be an item of another menu"));
  // The kind must be the resource's.
  EXPECT_EQ(call(f.menu, "items", J{{"rid", rid}, {"kind", "Submenu"}}),
            fail(bad_resource_text(rid.get<ResourceId>())));
}

// Covers the item getters and setters, refusals for kinds a command does not fit, icons, and the
// app and window menus.
TEST(MenuPlugin, ItemProperties) {
  MenuFixture f;
  // The accelerator is given as text and parsed when the item is made.
  const J item = f.make("MenuItem", J{{"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
  const J check = f.make("Check", J{{"text", "Wrap"}});
  const J menu = f.make("Menu");
  const J sep = f.make("Predefined", J{{"item", "Separator"}});
  // With no id in options, make still answers an id, and it is not empty.
  EXPECT_FALSE(item[1].get<std::string>().empty());
  // Adds rid and kind, taken from ref, to any extra arguments.
  auto with = [](const J& ref, const std::string& kind, J extra = J::object()) {
    extra["rid"] = ref[0];
    extra["kind"] = kind;
    return extra;
  };

  EXPECT_EQ(call(f.menu, "text", with(item, "MenuItem")), ok("Open"));
  EXPECT_EQ(call(f.menu, "set_text", with(item, "MenuItem", {{"text", "Abrir"}})), ok(nullptr));
  EXPECT_EQ(call(f.menu, "text", with(item, "MenuItem")), ok("Abrir"));
  EXPECT_EQ(call(f.menu, "is_enabled", with(item, "MenuItem")), ok(true));
  EXPECT_EQ(call(f.menu, "set_enabled", with(item, "MenuItem", {{"enabled", false}})), ok(nullptr));
  EXPECT_EQ(call(f.menu, "is_enabled", with(item, "MenuItem")), ok(false));
  EXPECT_EQ(call(f.menu, "is_checked", with(check, "Check")), ok(false));
  EXPECT_EQ(call(f.menu, "set_checked", with(check, "Check", {{"checked", true}})), ok(nullptr));
  EXPECT_EQ(call(f.menu, "is_checked", with(check, "Check")), ok(true));
  // No command reads an accelerator back; the toolkit gets it with the menu's snapshot.
  auto accelerator = [&]() -> std::optional<Accelerator> {
    // Reads the accelerator through the node's snapshot. A missing node gives a marker value that
    // none of the expected values equal.
    auto node = f.table->get<MenuNode>(item[0].get<ResourceId>());
    return node ? f.menu.snapshot(*node).accelerator : Accelerator{0, "(no item)"};
  };
  const Accelerator shift_f5{static_cast<ModifierSet>(Modifier::kShift), "F5"};
  // CmdOrCtrl is read as Ctrl, and the key is kept as lower-case "o".
  EXPECT_EQ(accelerator(), (Accelerator{static_cast<ModifierSet>(Modifier::kCtrl), "o"}));
  EXPECT_EQ(call(f.menu, "set_accelerator", with(item, "MenuItem", {{"accelerator", "Shift+F5"}})),
            ok(nullptr));
  EXPECT_EQ(accelerator(), shift_f5);
  // An unknown modifier is refused, and the error names it.
  EXPECT_EQ(call(f.menu, "set_accelerator", with(item, "MenuItem", {{"accelerator", "Hyper+K"}})),
            fail("invalid accelerator `Hyper+K`: unknown modifier `Hyper`"));
  EXPECT_EQ(accelerator(), shift_f5);  // a refused change leaves it as it was
  // A null accelerator clears it.
  EXPECT_EQ(call(f.menu, "set_accelerator", with(item, "MenuItem", {{"accelerator", nullptr}})),
            ok(nullptr));
  EXPECT_EQ(accelerator(), std::nullopt);
  // A separator has empty text rather than failing.
  EXPECT_EQ(call(f.menu, "text", with(sep, "Predefined")), ok(""));

  // Commands that do not fit the kind.
  EXPECT_EQ(call(f.menu, "is_checked", with(item, "MenuItem")),
            fail("`is_checked` is not available for MenuItem"));
  // A Menu has no text of its own.
  EXPECT_EQ(call(f.menu, "text", with(menu, "Menu")), fail("`text` is not available for Menu"));
  EXPECT_EQ(call(f.menu, "append", with(item, "MenuItem", {{"items", J::array()}})),
            fail("`append` is not available for MenuItem"));
  EXPECT_EQ(call(f.menu, "set_icon", with(item, "MenuItem")),
            fail("`set_icon` is not available for MenuItem"));

  // Icons take any image form; the macOS-only commands succeed and do nothing.
  const J pixel{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};
  // An Icon item made from an RGBA object.
  const J icon = f.make("Icon", J{{"text", "Pic"}, {"icon", pixel}});
  // set_icon also takes encoded file bytes.
  EXPECT_EQ(call(f.menu, "set_icon", with(icon, "Icon", {{"icon", fixture("rgb_3x1.png")}})),
            ok(nullptr));
  // A set_icon call with no icon argument is accepted as well.
  EXPECT_EQ(call(f.menu, "set_icon", with(icon, "Icon")), ok(nullptr));
  // These two commands answer null on this platform.
  EXPECT_EQ(call(f.menu, "set_as_help_menu_for_nsapp", with(menu, "Menu")), ok(nullptr));
  EXPECT_EQ(call(f.menu, "set_as_windows_menu_for_nsapp", with(menu, "Menu")), ok(nullptr));

  // set_as_app_menu answers the menu it replaces.
  const J other = f.make("Menu");
  // The first set_as_app_menu answers null, since no menu was set before.
  EXPECT_EQ(call(f.menu, "set_as_app_menu", with(menu, "Menu")), ok(nullptr));
  // Setting another menu answers the replaced one's [rid, id].
  EXPECT_EQ(call(f.menu, "set_as_app_menu", with(other, "Menu")), ok(menu));
  EXPECT_EQ(call(f.menu, "set_as_window_menu", with(menu, "Menu")), ok(nullptr));
  // window_menu("main") reports the menu set for the calling window.
  EXPECT_EQ(f.menu.window_menu("main")->rid, menu[0].get<ResourceId>());

  // Services is not among the predefined items this plugin builds.
  EXPECT_EQ(call(f.menu, "new", J{{"kind", "Predefined"}, {"options", {{"item", "Services"}}}}),
            fail("predefined menu item `Services` is not supported"));
  // Tray is not a menu kind, so the kind argument is refused.
  EXPECT_EQ(call(f.menu, "new", J{{"kind", "Tray"}}),
            fail("invalid args `kind` for command `new`: unknown variant `Tray`"));
  // "close" is not a command of this plugin.
  EXPECT_EQ(call(f.menu, "close"), std::nullopt);
}

// Which kinds each node command accepts; the others get "not available" before any argument
// is read.
TEST(MenuPlugin, CommandsAcceptTheirKinds) {
  // Each kind with the smallest options that make can use to create it.
  const std::pair<const char*, const char*> kinds[] = {
      {"Menu", "{}"},
      {"MenuItem", "{}"},
      {"Predefined", R"({"item": "Copy"})"},
      {"Submenu", R"({"items": []})"},
      {"Check", R"({"checked": false})"},
      {"Icon", "{}"},
  };
  // Accepted kinds, in the order above: M(enu) I(tem) P(redefined) S(ubmenu) C(heck) (i)C(on).
  const std::pair<const char*, const char*> commands[] = {
      {"append", "M..S.."},
      {"prepend", "M..S.."},
      {"insert", "M..S.."},
      {"remove", "M..S.."},
      {"remove_at", "M..S.."},
      {"items", "M..S.."},
      {"get", "M..S.."},
      {"popup", "M..S.."},
      {"set_as_app_menu", "M....."},
      {"set_as_window_menu", "M....."},
      {"text", ".IPSCC"},
      {"set_text", ".IPSCC"},
      {"is_enabled", ".I.SCC"},
      {"set_enabled", ".I.SCC"},
      {"is_checked", "....C."},
      {"set_checked", "....C."},
      {"set_accelerator", ".I..CC"},
      {"set_icon", ".....C"},
      {"set_as_windows_menu_for_nsapp", "MIPSCC"},
      {"set_as_help_menu_for_nsapp", "MIPSCC"},
  };
  // One node of each kind, and every command is tried on each one.
  MenuFixture f;
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    const auto& [kind, options] = kinds[k];
    // The options text is parsed to JSON for make.
    const J node = f.make(kind, J::parse(options));
    for (const auto& [command, accepted] : commands) {
      std::string refused = "`";
      refused.append(command).append("` is not available for ").append(kind);
      // Only rid and kind are sent. An accepted command may still fail for a missing argument, but
      // never with the refusal text.
      auto a = call(f.menu, command, J{{"rid", node[0]}, {"kind", kind}});
      ASSERT_TRUE(a.has_value()) << command;
      // A '.' at position k means kind k is refused, so the answer must equal the refusal exactly;
      // any other character means it must differ.
      EXPECT_EQ(*a == fail(refused), accepted[k] == '.') << command << " on " << kind << ": " << *a;
    }
  }
}

// The pop-up reaches the shell as a snapshot, and choosing an item goes back through the
// activation callback.
TEST(MenuPlugin, PopupAndActivation) {
  MenuFixture f;
  // "checked" makes the first item a check item, "items" makes the second a submenu, and handler
  // 77 is the page callback for choices.
  const J menu = f.make("Menu",
                        J{{"items",
                           {J{{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}},
                            J{{"text", "Sub"}, {"items", {J{{"id", "deep"}, {"text", "Deep"}}}}}}}},
                        /*handler=*/77);
  // popup answers null once the stub's done reports success.
  EXPECT_EQ(
      call(f.menu, "popup",
           J{{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 5}, {"y", 6}}}}}}),
      ok(nullptr));
  // The stub recorded the snapshot, shown in the caller's window "main".
  ASSERT_TRUE(f.shown);
  EXPECT_EQ(f.shown_in, "main");
  ASSERT_EQ(f.shown->items.size(), 2u);
  EXPECT_EQ(f.shown->items[0].kind, MenuKind::kCheck);
  // Nested items are in the snapshot too.
  EXPECT_EQ(f.shown->items[1].items.at(0).id, "deep");

  // Choosing the check item flips it and runs the page callback with its id.
  auto node = f.shown->items[0].node.lock();
  // The snapshot refers to nodes only weakly; lock gives the live node while the table still holds
  // it.
  ASSERT_TRUE(node);
  // Plays the user choosing the check item.
  f.activation(node);
  ASSERT_EQ(f.scripts.size(), 1u);
  // The choice runs callback 77 with the item's id.
  EXPECT_EQ(f.scripts[0].script, "window.__LUMETO_BRIDGE__.runCallback(77, \"wrap\")");
  auto wrap = call(f.menu, "get", J{{"rid", menu[0]}, {"kind", "Menu"}, {"id", "wrap"}});
  ASSERT_TRUE(wrap && wrap->ok);
  // Choosing flipped the check item from unchecked to checked.
  EXPECT_EQ(call(f.menu, "is_checked", J{{"rid", wrap->value[0]}, {"kind", "Check"}}), ok(true));

  // The position must be wrapped as Physical or Logical; a bare {x} is refused.
  EXPECT_EQ(call(f.menu, "popup", J{{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"x", 1}}}}),
            fail("invalid args `at` for command `popup`: expected {Physical: {x, y}} or "
                 "{Logical: {x, y}}"));
}

// create_default builds a menu whose direct items are four submenus.
TEST(MenuPlugin, DefaultMenu) {
  MenuFixture f;
  auto made = call(f.menu, "create_default");
  ASSERT_TRUE(made && made->ok);
  // The answer's first element is the new menu's rid.
  const J rid = made->value[0];
  auto subs = call(f.menu, "items", J{{"rid", rid}, {"kind", "Menu"}});
  ASSERT_TRUE(subs && subs->ok);
  std::vector<std::string> texts;
  for (const auto& s : subs->value) {
    EXPECT_EQ(s[2], "Submenu");
    // Each submenu's text is read with its own rid.
    texts.push_back(call(f.menu, "text", J{{"rid", s[0]}, {"kind", "Submenu"}})->value);
  }
  // The submenus come in this order.
  EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit", "View", "Window"}));
}

TEST(Accelerators, Parse) {
  using M = Modifier;
  // Combines modifier flags with a bitwise OR.
  auto set = [](std::initializer_list<M> ms) {
    ModifierSet out = 0;
    for (M m : ms) out |= static_cast<ModifierSet>(m);
    return out;
  };
  // Names are case-insensitive and aliases merge: Control and Ctrl, option and Alt, Cmd and Meta
  // as Super. A repeated modifier counts once. Key names are normalised, so return gives Enter and
  // ArrowUp gives Up. "++" and "Plus" both give the key "+".
  const std::pair<const char*, Accelerator> good[] = {
      {"CmdOrCtrl+Shift+K", {set({M::kCtrl, M::kShift}), "k"}},
      {"Control+Ctrl+k", {set({M::kCtrl}), "k"}},
      {"Ctrl+F12", {set({M::kCtrl}), "F12"}},
      {"Alt+Enter", {set({M::kAlt}), "Enter"}},
      {"option+return", {set({M::kAlt}), "Enter"}},
      {"Super+Space", {set({M::kSuper}), "Space"}},
      {"Cmd+Meta+pagedown", {set({M::kSuper}), "PageDown"}},
      {"CmdOrCtrl++", {set({M::kCtrl}), "+"}},
      {"Ctrl+Plus", {set({M::kCtrl}), "+"}},
      {"shift+-", {set({M::kShift}), "-"}},
      {"Alt+Shift+Super+Ctrl+ArrowUp", {set({M::kAlt, M::kShift, M::kSuper, M::kCtrl}), "Up"}},
      {"ArrowDown", {0, "Down"}},
      {"Ctrl+ArrowLeft", {set({M::kCtrl}), "Left"}},
      {"shift+arrowright", {set({M::kShift}), "Right"}},
      {"7", {0, "7"}},
      {"\\", {0, "\\"}},
      {"F1", {0, "F1"}},
  };
  for (const auto& [input, expected] : good) {
    auto got = parse_accelerator(input);
    ASSERT_TRUE(got.ok()) << input << ": " << got.error();
    EXPECT_EQ(got->modifiers, expected.modifiers) << input;
    EXPECT_EQ(got->key, expected.key) << input;
  }
  // A modifier alone, an unknown modifier, two-letter keys and a backtick are refused. F0, F25,
  // the zero-padded F024 and function numbers too large for any integer are also refused, without
  // overflowing.
  const std::pair<const char*, const char*> bad[] = {
      {"", "no key"},
      {"Ctrl+", "no key"},
      {"Ctrl+F25", "unknown key `F25`"},
      {"Ctrl+F0", "unknown key `F0`"},
      {"Ctrl+F99999999999", "unknown key `F99999999999`"},
      {"Ctrl+F024", "unknown key `F024`"},
      {"Ctrl+F99999999999999999999999999999999", "unknown key `F99999999999999999999999999999999`"},
      {"Ctrl+Shift", "unknown key `Shift`"},
      {"Foo+K", "unknown modifier `Foo`"},
      {"Ctrl+KK", "unknown key `KK`"},
      {"Ctrl+`", "unknown key ```"},
  };
  for (const auto& [input, why] : bad) {
    auto got = parse_accelerator(input);
    ASSERT_FALSE(got.ok()) << input;
    // Every error uses one format: the whole input in backticks, then the reason.
    EXPECT_EQ(got.error(), "invalid accelerator `" + std::string(input) + "`: " + why) << input;
  }
}

// ---- window and webview ------------------------------------------------------------------------

class FakeWindows final : public WindowBackend {
 public:
  // Each monitor lists its name, bounds as x, y, width and height, its work area, and its scale.
  // The second has no name, starts at x 1920, and has scale 2.
  std::vector<MonitorInfo> screens{
      {std::string("left"), {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1},
      {std::nullopt, {1920, 0, 5120, 2880}, {1920, 0, 5120, 2880}, 2},
  };
  // Filled in by the test before the plugin is asked.
  WindowFacts main_facts;
  // Labels passed to toggle_maximize, in call order.
  std::vector<std::string> toggled;

  // Only "main" exists; facts for any other label are absent.
  std::vector<std::string> labels() override { return {"main"}; }
  std::optional<WindowFacts> facts(const std::string& label) override {
    if (label != "main") return std::nullopt;
    return main_facts;
  }
  std::vector<MonitorInfo> monitors() override { return screens; }
  // The primary monitor is the first one, and the current monitor is the second whatever label is
  // asked for.
  std::optional<MonitorInfo> primary_monitor() override { return screens[0]; }
  std::optional<MonitorInfo> current_monitor(const std::string&) override { return screens[1]; }
  std::optional<PixelPoint> cursor_position() override { return PixelPoint{3.5, 4}; }
  // Records every toggle, and succeeds only for "main".
  bool toggle_maximize(const std::string& label) override {
    toggled.push_back(label);
    return label == "main";
  }
};

TEST(WindowPlugin, Answers) {
  auto backend = std::make_unique<FakeWindows>();
  // A raw pointer is kept because the plugin takes ownership of the backend.
  FakeWindows* fake = backend.get();
  // Rectangles are x, y, width and height, which the size and position answers below split apart.
  fake->main_facts.inner = {10, 20, 2640, 1720};
  fake->main_facts.outer = {8, 0, 2644, 1760};
  fake->main_facts.scale_factor = 2;
  fake->main_facts.title = "Lumeto Pro Desktop";
  fake->main_facts.maximized = true;
  fake->main_facts.dark = true;
  bool ran_on_main = false;
  // The runner sets a flag and runs the work inline, so answers come before call returns.
  WindowPlugin window(std::move(backend), [&](std::function<void()> work) {
    ran_on_main = true;
    work();
  });
  // Wiring only: drag_region_script() hands out the bundled drag-region file unchanged
  // (page_scripts_test.cpp, PluginScriptsCarryTheirNames, checks that it is that file).
  EXPECT_EQ(window.page_script(), drag_region_script());

  // The JSON the first monitor should give: name, size, position, work area and scale factor.
  const J left{
      {"name", "left"},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"position", {{"x", 0}, {"y", 0}}},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 32}}}, {"size", {{"width", 1920}, {"height", 1048}}}}},
      {"scaleFactor", 1.0}};
  // The second monitor has no name, so its name is null.
  const J right = monitor_json(fake->screens[1]);
  EXPECT_EQ(right["name"], nullptr);

  // Every command here runs against the default label "main". Facts not set in the test keep their
  // defaults, and theme reads "dark" from the dark flag.
  const std::pair<const char*, Answer> cases[] = {
      {"inner_size", ok(J{{"width", 2640}, {"height", 1720}})},
      {"outer_size", ok(J{{"width", 2644}, {"height", 1760}})},
      {"inner_position", ok(J{{"x", 10}, {"y", 20}})},
      {"outer_position", ok(J{{"x", 8}, {"y", 0}})},
      {"scale_factor", ok(2.0)},
      {"is_maximized", ok(true)},
      {"is_fullscreen", ok(false)},
      {"is_closable", ok(true)},
      {"is_always_on_top", ok(false)},
      {"title", ok("Lumeto Pro Desktop")},
      {"theme", ok("dark")},
      {"get_all_windows", ok(J::array({"main"}))},
      {"primary_monitor", ok(left)},
      {"current_monitor", ok(right)},
      {"available_monitors", ok(J::array({left, right}))},
      {"cursor_position", ok(J{{"x", 3.5}, {"y", 4.0}})},
      {"internal_toggle_maximize", ok(nullptr)},
      {"activity_name", fail("activity_name has no meaning on Linux")},
      {"scene_identifier", fail("scene_identifier has no meaning on Linux")},
  };
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(call(window, command), expected) << command;
  }
  // At least one command went through the runner.
  EXPECT_TRUE(ran_on_main);
  // internal_toggle_maximize reached the backend exactly once, for "main".
  EXPECT_EQ(fake->toggled, std::vector<std::string>{"main"});

  // Another window by label; a missing one.
  EXPECT_EQ(call(window, "title", J{{"label", "other"}}), fail("window not found"));
  EXPECT_EQ(call(window, "internal_toggle_maximize", J{{"label", "other"}}),
            fail("window not found"));
  // Points are physical: the second monitor starts at x 1920.
  EXPECT_EQ(call(window, "monitor_from_point", J{{"x", 1919.5}, {"y", 10}}), ok(left));
  // x 1920 already belongs to the second monitor, so the first covers x from 0 up to, but not
  // including, 1920.
  EXPECT_EQ(call(window, "monitor_from_point", J{{"x", 1920}, {"y", 10}}), ok(right));
  // A point on no monitor answers null.
  EXPECT_EQ(call(window, "monitor_from_point", J{{"x", -1}, {"y", 10}}), ok(nullptr));
  // y is required.
  EXPECT_EQ(call(window, "monitor_from_point", J{{"x", 1}}),
            fail("invalid args `y` for command `monitor_from_point`: command monitor_from_point "
                 "missing required key y"));
  // These commands are not handled by this plugin.
  EXPECT_EQ(call(window, "start_dragging"), std::nullopt);
  EXPECT_EQ(call(window, "close"), std::nullopt);
}

class FakeWebviews final : public WebviewBackend {
 public:
  // One web view "main" in window "main", with bounds known only for that label.
  std::vector<WebviewInfo> webviews() override { return {{"main", "main"}}; }
  std::optional<PixelRect> bounds(const std::string& label) override {
    if (label != "main") return std::nullopt;
    return PixelRect{0, 0, 1320, 860};
  }
};

TEST(WebviewPlugin, Answers) {
  // The plugin is built with null as its second argument.
  WebviewPlugin webview(std::make_unique<FakeWebviews>(), nullptr);
  EXPECT_EQ(call(webview, "get_all_webviews"),
            ok(J::array({J{{"label", "main"}, {"windowLabel", "main"}}})));
  // Size and position are split from the same bounds rectangle.
  EXPECT_EQ(call(webview, "webview_size"), ok(J{{"width", 1320}, {"height", 860}}));
  EXPECT_EQ(call(webview, "webview_position"), ok(J{{"x", 0}, {"y", 0}}));
  // An unknown label fails with "webview not found".
  EXPECT_EQ(call(webview, "webview_size", J{{"label", "x"}}), fail("webview not found"));
  EXPECT_EQ(call(webview, "internal_toggle_devtools"), ok(nullptr));
  // set_webview_zoom is not one of this plugin's commands.
  EXPECT_EQ(call(webview, "set_webview_zoom"), std::nullopt);
}

// Ids that start just below the maximum of the id type run out instead of wrapping back to ids
// already in use.
TEST(ResourceTable, IdsNeverWrap) {
  ResourceTable table(std::numeric_limits<ResourceId>::max() - 1);
  auto thing = std::make_shared<Image>();
  // The same image can be added twice, and each add gets its own id.
  EXPECT_EQ(table.add(thing).value(), std::numeric_limits<ResourceId>::max() - 1);
  EXPECT_EQ(table.add(thing).value(), std::numeric_limits<ResourceId>::max());
  // Once the ids run out, each add keeps failing and the table keeps its two entries.
  for (int i = 0; i < 2; ++i) {
    auto refused = table.add(thing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no resource ids left");
  }
  EXPECT_EQ(table.size(), 2u);
}

// A listener belongs to the document number it was added under.
TEST(ListenerRegistry, ListenersBelongToTheirDocument) {
  ListenerRegistry registry;
  const auto any = *EventTarget::from_json(J{{"kind", "Any"}});
  // Arguments are event name, web view label, target, page handler and document number.
  const auto old_id = registry.add("e", "main", any, 1, DocumentNumber{1});
  const auto side_id = registry.add("e", "side", any, 2, DocumentNumber{1});
  // The next document of "main" registers: the old one's listener goes, "side" keeps its own.
  const auto new_id = registry.add("e", "main", any, 3, DocumentNumber{2});
  // A late request of the old document is not kept.
  registry.add("e", "main", any, 4, DocumentNumber{1});
  // matching with no target gives, for each web view, the ids of its listeners for "e".
  auto matched = registry.matching("e", std::nullopt);
  EXPECT_EQ(matched["main"], (std::vector<std::uint64_t>{new_id}));
  EXPECT_EQ(matched["side"], (std::vector<std::uint64_t>{side_id}));
  // Ids increase in the order listeners are added.
  EXPECT_LT(old_id, new_id);
}

// Deep page data through the real parser, dispatcher and plugins, on both transports: data past
// the nesting limit is refused at parse time; data within it is answered without running out of
// stack anywhere after routing (copying, printing, building menus).
TEST(BridgeDepth, DeepPayloadsThroughTheDispatcherAndPlugins) {
  // n levels of nested arrays.
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // Each step adds two JSON levels, an object and its items array, which is why the menu case uses
  // n / 2.
  auto menu_chain = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += R"({"text":"x","items":[)";
    for (std::size_t i = 0; i < n; ++i) s += "]}";
    return s;
  };
  auto table = std::make_shared<ResourceTable>();
  EventPlugin events([](const std::string&, std::string) {});
  WindowPlugin windows(std::make_unique<FakeWindows>(), [](std::function<void()> f) { f(); });
  // The menu plugin has no pop-up callback here, since no pop-up is shown.
  MenuPlugin menus(table, shell::decode_image, nullptr, [](const std::string&, std::string) {});
  // The path plugin gets stubs that return fixed strings.
  PathPlugin paths([](std::uint64_t) -> Result<std::string> { return std::string("/home/u"); },
                   [] { return std::string("/"); });
  // The compiled permissions decide which commands a page may call.
  const PermissionAuthority authority = PermissionAuthority::compiled();
  DispatchEnvironment env;
  // Both transports below send this key, and a request without it would not be dispatched.
  env.invoke_key = "k";
  env.authority = &authority;
  // Routes a plugin name to the plugin that handles its commands; other names find none.
  env.find_plugin = [&](std::string_view name) -> Plugin* {
    if (name == "event") return &events;
    if (name == "window") return &windows;
    if (name == "menu") return &menus;
    if (name == "path") return &paths;
    return nullptr;
  };
  struct Case {
    const char* command;
    // Every body stays well-formed JSON, whatever the depth.
    std::function<std::string(std::size_t)> payload;  // the body for a nesting depth
  };
  const Case cases[] = {
      {"plugin:event|emit",
       [&](std::size_t n) { return R"({"event":"e","payload":)" + nested(n) + "}"; }},
      {"plugin:event|emit_to",
       [&](std::size_t n) {
         return R"({"event":"e","target":{"kind":"Any"},"payload":)" + nested(n) + "}";
       }},
      {"plugin:window|title", [&](std::size_t n) { return R"({"label":)" + nested(n) + "}"; }},
      {"plugin:window|activity_name",
       [&](std::size_t n) { return R"({"value":)" + nested(n) + "}"; }},
      {"plugin:menu|new",
       [&](std::size_t n) {
         return R"({"kind":"Menu","options":{"items":[)" + menu_chain(n / 2) + "]}}";
       }},
      {"plugin:path|join", [&](std::size_t n) { return R"({"paths":[)" + nested(n) + "]}"; }},
  };
  // Three levels are kept free for the request's own object and the body's object and array around
  // the nested value.
  const std::size_t within = kMaxRequestNesting - 3;  // room for the arguments' own levels
  for (const auto& c : cases) {
    // Each case runs once just within the limit and once at 100000 levels, far past it.
    for (std::size_t depth : {within, std::size_t{100000}}) {
      const std::string body = c.payload(depth);
      const bool too_deep = depth > kMaxRequestNesting;
      // Message transport.
      auto message = parse_page_message(R"({"__invokeKey":"k","cmd":")" + std::string(c.command) +
                                        R"(","callback":1,"error":2,"payload":)" + body + "}");
      // Scheme transport.
      SchemeRequest post{"POST", "/" + std::string(c.command), {}, Bytes(body.begin(), body.end())};
      // The headers give the body's type, the invoke key, the origin, and callback ids 1 and 2,
      // the same ids as the message.
      post.headers = {{"Content-Type", "application/json"},
                      {"Lumeto-Invoke-Key", "k"},
                      {"Origin", "lumeto://localhost"},
                      {"Lumeto-Callback", "1"},
                      {"Lumeto-Error", "2"}};
      auto scheme = parse_bridge_request(post);
      // Past the limit both parsers refuse with the nesting error, so nothing reaches a plugin.
      if (too_deep) {
        ASSERT_FALSE(message.ok()) << c.command;
        EXPECT_NE(message.error().find("nests deeper than"), std::string::npos) << message.error();
        ASSERT_FALSE(scheme.ok()) << c.command;
        EXPECT_NE(scheme.error().find("nests deeper than"), std::string::npos) << scheme.error();
        continue;
      }
      ASSERT_TRUE(message.ok()) << c.command << ": " << message.error();
      ASSERT_TRUE(scheme.ok()) << c.command << ": " << scheme.error();
      // The message request is converted with the page's origin, and both requests go through the
      // same dispatcher.
      for (BridgeRequest request : {to_bridge_request(*message, "lumeto://localhost/"), *scheme}) {
        int answers = 0;
        // Every request must get exactly one answer, whether a value or an error.
        dispatch_command(
            env, WebviewLabels{"main", "main"}, std::move(request),
            [&](const std::string&, BridgeResponse r, std::uint32_t, std::uint32_t) {
              ++answers;
              // The answer is printed as the page would get it: one call of the
              // callback for its outcome, with the answer's own value.
              ChannelQueue queue;
              // Callback 1 takes success and 2 takes errors. The queue staying empty means the
              // whole answer is sent inline in the script.
              const std::string script = message_answer_script(c.command, r, 1, 2, false, queue);
              ASSERT_EQ(queue.size(), 0u) << c.command;
              if (r.kind == BridgeResponse::Kind::kError) {
                // An error answer runs callback 2 with the error itself as the argument.
                EXPECT_TRUE(testing::runs_callback(script, 2, r.error)) << c.command;
              } else {
                ASSERT_EQ(r.kind, BridgeResponse::Kind::kJson) << c.command;
                // A success answer must be JSON here, and it runs callback 1 with the parsed
                // value.
                EXPECT_TRUE(testing::runs_callback(script, 1, J::parse(r.json))) << c.command;
              }
            });
        // Exactly one answer per request, on each transport.
        EXPECT_EQ(answers, 1) << c.command;
      }
    }
  }
}

}  // namespace
}  // namespace lumeto::bridge
