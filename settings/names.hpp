// Fixed run-time names shared by the host, its page scripts and the outside world: the one place
// each is spelled.
#pragma once

#include <string_view>

#include "settings/build_config.hpp"

namespace lumeto::settings {

// The application identifier: web-data folder, GTK application id, bus name, desktop entry id.
inline constexpr std::string_view kAppIdentifier = build::kAppIdentifier;

// The main window and its web view.
inline constexpr std::string_view kMainLabel = "main";

inline constexpr std::string_view kCallbackHeader = "Lumeto-Callback";
inline constexpr std::string_view kErrorHeader = "Lumeto-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Lumeto-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Lumeto-Response";
inline constexpr std::string_view kChannelIdHeader = "Lumeto-Channel-Id";

inline constexpr std::string_view kChannelPluginName = "__channel__";
inline constexpr std::string_view kChannelFetchCommand = "fetch";
inline constexpr std::string_view kChannelFetchKey = "plugin:__channel__|fetch";

// The application's local origin (the content scheme and the loopback host).
inline constexpr std::string_view kLocalScheme = "lumeto";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "lumeto://localhost";

inline constexpr std::string_view kBridgeScheme = "ipc";
inline constexpr std::string_view kMessageHandlerName = "ipc";

// Page-side names used by host-evaluated scripts.
inline constexpr std::string_view kBridgeObject = "__LUMETO_BRIDGE__";
inline constexpr std::string_view kRunCallback = "window.__LUMETO_BRIDGE__.runCallback";
inline constexpr std::string_view kInvoke = "window.__LUMETO_BRIDGE__.invoke";
inline constexpr std::string_view kInvokeKeyField = "__invokeKey";
inline constexpr std::string_view kEventDispatch = "window.__LUMETO_EVENT_DISPATCH__";
inline constexpr std::string_view kEventListeners = "window.__LUMETO_EVENT_LISTENERS__";

inline constexpr std::string_view kEventPluginObject = "window.__LUMETO_EVENT_PLUGIN__";

inline constexpr std::string_view kDragRegionAttribute = "data-lumeto-drag-region";

// Events the shell emits to the page's listeners.
inline constexpr std::string_view kCloseRequestedEvent = "lumeto://close-requested";
inline constexpr std::string_view kDragEventPrefix = "lumeto://drag-";  // enter, over, drop, leave

// The environment switch that lets WebDriver drive the app, only when exactly "true".
inline constexpr const char* kAutomationVariable = "LUMETO_WEBVIEW_AUTOMATION";

}  // namespace lumeto::settings
