// The running application: toolkit application object, plugins, registries and web data.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/bridge_gtk.hpp"
#include "bridge/channel.hpp"
#include "bridge/plugin.hpp"
#include "bridge/plugin_registry.hpp"
#include "platform/gref.hpp"
#include "platform/result.hpp"
#include "shell/app_context.hpp"
#include "shell/downloads_gtk.hpp"
#include "shell/label_registry.hpp"
#include "shell/process_env.hpp"
#include "webdata/data_dir_lock.hpp"
#include "webdata/web_context_gtk.hpp"

namespace lumeto::shell {

class App;
using SetupHook = std::function<Status<>(App&)>;

struct WebViewEntry {
  WebKitWebView* view = nullptr;  // owned by its window's widget tree
  std::string window_label;
  std::optional<std::string> data_directory;
};

// Why building the application failed; each kind has its own start-up diagnostic.
struct BuildError {
  enum class Kind {
    kToolkit,
    kBuild,
    kDataDirInUse,     // another process holds the web data directory; the cause is the directory
    kDataDirUnusable,  // the web data directory cannot be made private and locked; the cause
                       // names the path and the problem
    kPrimarySilent,    // the running instance did not answer on the session bus
  } kind;
  std::string cause;
};

class App final : public bridge::PluginHost {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  GtkApplication* gtk_app() const { return gtk_app_.get(); }
  const std::string& invoke_key() const { return invoke_key_; }
  const ProcessEnv& process_env() const { return env_; }

  bridge::PluginRegistry& plugins() { return plugins_; }
  LabelRegistry<GtkWindow*>& windows() { return windows_; }
  LabelRegistry<WebViewEntry>& webviews() { return webviews_; }
  webdata::ContextTable& web_data() { return web_data_; }
  bridge::ChannelQueue& channel_queue() { return channel_queue_; }
  Downloads& downloads() { return *downloads_; }
  // What the bridge's transports need of this application.
  const bridge::BridgeHost& bridge_host() const { return bridge_host_; }

  // Enters the event loop; returns the exit status once the last window is gone, or the cause
  // when the start-up hook failed. A secondary instance only asks the running one to present its
  // window and returns 0.
  Result<int> run();

  // The page zoom of every view, in percent (settings/zoom.hpp): a view made later starts at it,
  // and a change applies to every view at once.
  int zoom_percent() const { return zoom_percent_; }
  void set_zoom_percent(int percent);

  // True when another process of this session is the application: this one forwards its launch.
  bool is_secondary() const { return secondary_; }

  // Delivers a shell event to the page listeners of `target_label` (every web view when empty).
  // The event plugin installs the sink; until then events have no listeners.
  void set_event_sink(EventSink sink) override { event_sink_ = std::move(sink); }
  void emit_event(std::string_view event, const nlohmann::json& payload,
                  std::string_view target_label = {}) {
    if (event_sink_) event_sink_(event, payload, target_label);
  }
  // True when a page script listens to `event` in `webview_label` (close requests ask this).
  void set_listener_query(ListenerQuery q) override { listener_query_ = std::move(q); }
  bool has_listener(std::string_view event, std::string_view label) const {
    return listener_query_ && listener_query_(event, label);
  }

 private:
  friend class AppBuilder;
  App(AppContext context, std::string invoke_key);
  static void on_activate(GtkApplication*, gpointer self);
  void present_main_window();

  AppContext context_;
  std::string invoke_key_;
  GRef<GtkApplication> gtk_app_;
  bridge::PluginRegistry plugins_;
  LabelRegistry<GtkWindow*> windows_;
  LabelRegistry<WebViewEntry> webviews_;
  webdata::ContextTable web_data_;
  bridge::ChannelQueue channel_queue_;
  bridge::BridgeHost bridge_host_;
  std::unique_ptr<Downloads> downloads_;
  ProcessEnv env_;
  SetupHook setup_;
  EventSink event_sink_;
  ListenerQuery listener_query_;
  int zoom_percent_ = 100;
  bool ready_ = false;
  bool secondary_ = false;
  // Held from before the first web context until the process ends.
  std::optional<webdata::DataDirLock> data_dir_lock_;
  std::optional<std::string> setup_error_;
};

class AppBuilder {
 public:
  // Draws the per-process bridge invoke key.
  static Result<AppBuilder> create();

  AppBuilder& plugin(std::unique_ptr<bridge::Plugin> plugin);
  AppBuilder& setup(SetupHook hook);
  const std::string& invoke_key() const { return invoke_key_; }

  Result<std::unique_ptr<App>, BuildError> build(AppContext context, ProcessEnv env);

 private:
  std::string invoke_key_;
  std::vector<std::unique_ptr<bridge::Plugin>> plugins_;
  SetupHook setup_;
};

}  // namespace lumeto::shell
