/*
 * Checks the scripts the bridge injects into pages. Four startup scripts are filled from the
 * invoke key and the window and webview labels. Fixed plugin scripts carry their markers,
 * placeholders are filled in one pass, event listener and dispatch snippets have exact texts, and
 * invoke keys are fresh Z85 text.
 */
#include "bridge/page_scripts.hpp"

#include <gtest/gtest.h>

#include "bridge/invoke_key.hpp"
#include "platform/z85.hpp"

namespace lumeto::bridge {
namespace {

TEST(BridgePageScripts, FilledInOrderWithNoPlaceholderLeft) {
  BridgeScriptValues values;
  values.invoke_key = "ab@CD.-:+=^!/*?&<>()";
  values.window_label = "main";
  values.webview_label = "we\"b";
  auto scripts = bridge_page_scripts(values);
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_NE(scripts[0].find("isLumeto"), std::string::npos);
  EXPECT_NE(scripts[1].find("const invokeKey = \"ab@CD.-:+=^!/*?&\\u003c>()\";"),
            std::string::npos);
  EXPECT_NE(scripts[1].find("const osName = \"linux\";"), std::string::npos);
  EXPECT_NE(scripts[1].find("\"plugin:__channel__|fetch\""), std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"main\""), std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"we\\\"b\""), std::string::npos);
  EXPECT_NE(scripts[3].find("'brownfield'"), std::string::npos);
  // No placeholder may survive in any of the four scripts.
  for (const auto& s : scripts) {
    for (const char* p : {"@INVOKE_KEY@", "@OS_NAME@", "@CHANNEL_FETCH_KEY@", "@WINDOW_LABEL@",
                          "@WEBVIEW_LABEL@"}) {
      EXPECT_EQ(s.find(p), std::string::npos) << p;
    }
  }
}

TEST(BridgePageScripts, PluginScriptsCarryTheirNames) {
  EXPECT_NE(path_plugin_script().find("delimiter: ':'"), std::string::npos);
  EXPECT_NE(event_plugin_script().find("unregisterListener"), std::string::npos);
  EXPECT_NE(drag_region_script().find("data-lumeto-drag-region"), std::string::npos);
  EXPECT_NE(ipc_global_script().find("window.webkit.messageHandlers.ipc.postMessage"),
            std::string::npos);
  EXPECT_EQ(wrap_plugin_script("x();"), "(function () { x(); })();");
}

TEST(FillPlaceholders, SinglePassLeavesUnknownAndInsertedTextAlone) {
  // X becomes "@Y@", and that inserted text is not scanned again; Y becomes "2". "b@ @X" has no
  // matching name, so it stays as written.
  EXPECT_EQ(fill_placeholders("a @X@ @Y@ b@ @X", {{"X", "@Y@"}, {"Y", "2"}}), "a @Y@ 2 b@ @X");
}

TEST(EventScripts, ListenUnlistenDispatch) {
  std::string listen =
      event_listen_script("status-changed", 9, nlohmann::json{{"kind", "Any"}}, 17);
  // The registry is created on first use, then listener 9 for "status-changed" is stored with its
  // target and handler id 17.
  EXPECT_EQ(listen,
            "(function () { if (window.__LUMETO_EVENT_LISTENERS__ === undefined) "
            "Object.defineProperty(window, \"__LUMETO_EVENT_LISTENERS__\", { value: "
            "Object.create(null) }); const registry = window.__LUMETO_EVENT_LISTENERS__; if "
            "(registry[\"status-changed\"] === undefined) registry[\"status-changed\"] = "
            "Object.create(null); registry[\"status-changed\"][9] = { target: {\"kind\":\"Any\"}, "
            "handlerId: 17 }; })();");
  EXPECT_EQ(event_unlisten_script("e", 3),
            "window.__LUMETO_EVENT_PLUGIN__.unregisterListener(\"e\", 3)");
  EXPECT_EQ(event_dispatch_script(nlohmann::json{{"event", "e"}}, {1, 2}),
            "window.__LUMETO_EVENT_DISPATCH__({\"event\":\"e\"}, [1,2])");
}

TEST(InvokeKey, TwentyZ85CharactersFromSixteenRandomBytes) {
  auto a = make_invoke_key();
  auto b = make_invoke_key();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a->size(), 20u);
  // Z85 writes every 4 bytes as 5 characters, so 16 random bytes give 20 characters; two calls
  // must not return the same key.
  EXPECT_NE(*a, *b);
  auto raw = z85::decode(*a);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->size(), 16u);
}

}  // namespace
}  // namespace lumeto::bridge
