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
#include "shell/view_record.hpp"
#include "webdata/data_dir_lock.hpp"
#include "webdata/web_context_gtk.hpp"

namespace lumeto::shell {

class App;
using SetupHook = std::function<Status<>(App&)>;

// What the program gives every view the shell makes (the main window's and each child window's),
// made afresh for each view so that each keeps its own state.
struct ViewProgram {
  std::function<ViewFilters()> filters;
  // Once a child window's view is made: the program's part of it (its recovery). `start` is the
  // address the view was opened for.
  std::function<void(ViewRecord&, const std::string& start)> attach_view;
  // Once the child window holds its view: the window's keys and find bar.
  std::function<void(ViewRecord&, GtkWindow*)> attach_window;
};

// An address another launch asked the running app to show (already checked by the program).
using OpenHook = std::function<void(App&, const std::string& address)>;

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
  // window (showing `address` there, when given) and returns 0.
  Result<int> run(const std::optional<std::string>& address = std::nullopt);

  // The page zoom of every view, in percent (settings/zoom.hpp): a view made later starts at it,
  // and a change applies to every view at once.
  int zoom_percent() const { return zoom_percent_; }
  void set_zoom_percent(int percent);

  // True when another process of this session is the application: this one forwards its launch.
  bool is_secondary() const { return secondary_; }

  // The user closed the main window while child windows were open: each is asked first, and the
  // main window once they have gone. Any page that keeps its window stops it.
  bool closing_app() const { return closing_app_; }
  void set_closing_app(bool closing) { closing_app_ = closing; }

  void set_view_program(ViewProgram program) { view_program_ = std::move(program); }
  const ViewProgram& view_program() const { return view_program_; }
  // The address the launch asked for (the command line's, checked), if any: the first window
  // starts there.
  const std::optional<std::string>& requested_address() const { return requested_address_; }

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
  static void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self);
  void start_up();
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
  OpenHook open_;
  ViewProgram view_program_;
  std::optional<std::string> requested_address_;
  EventSink event_sink_;
  ListenerQuery listener_query_;
  int zoom_percent_ = 100;
  bool ready_ = false;
  bool closing_app_ = false;
  bool secondary_ = false;
  // Held from before the first web context until the process ends.
  std::optional<webdata::DataDirLock> data_dir_lock_;
  std::optional<std::string> setup_error_;
  std::function<bool(const std::string&)> accepts_;
};

class AppBuilder {
 public:
  // Draws the per-process bridge invoke key.
  static Result<AppBuilder> create();

  AppBuilder& plugin(std::unique_ptr<bridge::Plugin> plugin);
  AppBuilder& setup(SetupHook hook);
  // Called in the running app for an address a further launch forwarded; `accepts` tells which
  // addresses a launch may pass at all (checked again here: anything on the session bus can ask).
  AppBuilder& open(OpenHook hook, std::function<bool(const std::string&)> accepts);
  const std::string& invoke_key() const { return invoke_key_; }

  Result<std::unique_ptr<App>, BuildError> build(AppContext context, ProcessEnv env);

 private:
  std::string invoke_key_;
  std::vector<std::unique_ptr<bridge::Plugin>> plugins_;
  SetupHook setup_;
  OpenHook open_;
  std::function<bool(const std::string&)> accepts_;
};

}  // namespace lumeto::shell
