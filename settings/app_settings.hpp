// The compiled-in settings record: identity, security and shell switches, build values.
// Every other file reads identity values from here; nothing changes them at run time.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "settings/build_config.hpp"
#include "settings/names.hpp"

namespace lumeto::settings {

enum class BridgePattern { kDirect };  // page messages go straight to the host ("brownfield")

struct SecuritySettings {
  std::optional<std::string_view> content_policy;      // none: no CSP header, markup untouched
  std::optional<std::string_view> dev_content_policy;  // none
  bool freeze_prototype = false;
  bool keep_policy_unmodified = false;
  bool local_file_scheme = false;  // no scheme serving the user's files
  BridgePattern bridge_pattern = BridgePattern::kDirect;
  bool has_capabilities = false;  // all permissions come from the compiled tables
  bool has_extra_headers = false;
};

struct ShellSettings {
  bool expose_api_global = false;
  // The GTK application carries the identifier as its id: one instance per session, and the
  // window's class and Wayland app id match the desktop entry.
  bool toolkit_app_id = true;
  bool status_icon = false;
  bool macos_private_api = false;
};

struct BuildValues {
  std::string_view local_content_dir = "../splash";
  std::optional<std::string_view> dev_server_url;
};

struct PackagingSettings {
  bool packaging_enabled = true;
  std::array<std::string_view, 7> icon_files = {
      "icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
      "icons/icon.png",  "icons/icon.ico",  "icons/icon.icns"};
  std::string_view rpm_release = "1";
  unsigned rpm_epoch = 0;
};

struct AppSettings {
  std::string_view display_name = "Lumeto Pro Desktop";
  std::string_view version = build::kVersion;
  std::string_view identifier = kAppIdentifier;
  std::string_view start_url = build::kStartUrl;
  std::array<std::string_view, 8> in_app_domains = build::kInAppDomains;
  // The service's own domains (the first two in-app rows), without the partners' sign-in and
  // payment pages: only their pages may show desktop notifications.
  std::array<std::string_view, 2> service_domains = {build::kInAppDomains[0],
                                                     build::kInAppDomains[1]};
  SecuritySettings security;
  ShellSettings shell;
  BuildValues build;
  PackagingSettings packaging;
};

inline constexpr AppSettings kAppSettings{};

// The main window and its web view, which the record does not declare (the start-up code builds
// them): one table beside it, handed out with it in the start-up bundle.
struct WebViewSwitches {
  bool javascript = true;
  bool developer_extras = false;
  bool javascript_clipboard = false;
  bool webgl = true;
  bool webaudio = true;
  bool back_forward_gestures = false;
  bool page_cache = true;
  bool input_preedit = false;
  std::optional<std::string_view> user_agent;  // none: the engine's default
  double zoom = 1.0;
};

struct MainViewSettings {
  int width = 1320;  // logical pixels
  int height = 860;
  int min_width = 1040;
  int min_height = 680;
  WebViewSwitches webview;
};

inline constexpr MainViewSettings kMainView{};

}  // namespace lumeto::settings
