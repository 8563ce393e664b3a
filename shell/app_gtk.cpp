#include <glib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bridge/invoke_key.hpp"
#include "platform/log.hpp"
#include "settings/names.hpp"
#include "settings/user_dirs.hpp"
#include "settings/zoom.hpp"
#include "shell/app.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/color_scheme_gtk.hpp"
#include "shell/primary_probe.hpp"
#include "shell/terminate_gtk.hpp"
#include "shell/view_record.hpp"
#include "webdata/sandbox_probe.hpp"
#include "webdata/web_data_store.hpp"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace lumeto::shell {
namespace {

std::string executable_path() {
  g_autofree char* path = g_file_read_link("/proc/self/exe", nullptr);
  return path != nullptr ? path : "";
}

bool shows_built_in_page(WebKitWebView* view) {
  const ViewRecord* record = view_record(view);
  return record != nullptr && record->shown != Shown::kWebPage;
}

}  // namespace

App::App(AppContext context, std::string invoke_key)
    : context_(std::move(context)), invoke_key_(std::move(invoke_key)) {
  bridge_host_.invoke_key = invoke_key_;
  bridge_host_.authority = context_.authority.get();
  bridge_host_.plugins = &plugins_;
  bridge_host_.channel_queue = &channel_queue_;
  // A view that shows a built-in page has no bridge: it is nobody's, for requests and answers.
  bridge_host_.label_of = [this](WebKitWebView* view) -> std::optional<std::string> {
    if (view == nullptr || shows_built_in_page(view)) return std::nullopt;
    for (auto& [label, entry] : webviews_.all()) {
      if (entry.view == view) return label;
    }
    return std::nullopt;
  };
  bridge_host_.view_of = [this](const std::string& label) -> WebKitWebView* {
    auto entry = webviews_.find(label);
    return entry && !shows_built_in_page(entry->view) ? entry->view : nullptr;
  };
  downloads_ = std::make_unique<Downloads>(*this);
  bridge_host_.document_of = [](WebKitWebView* view) {
    const ViewRecord* record = view_record(view);
    return record != nullptr ? record->document : bridge::DocumentNumber();
  };
}

App::~App() {
  // Before the toolkit application goes: its partial files are removed now.
  downloads_.reset();
}

void App::set_zoom_percent(int percent) {
  zoom_percent_ = settings::usable_zoom(percent);
  for (auto& [label, entry] : webviews_.all()) {
    webkit_web_view_set_zoom_level(entry.view, zoom_percent_ / 100.0);
  }
}

void App::present_main_window() {
  auto window = windows_.find(std::string(settings::kMainLabel));
  if (!window) {
    auto all = windows_.all();
    if (all.empty()) return;
    window = all.front().second;
  }
#ifdef GDK_WINDOWING_X11
  // GTK has put the forwarded launch's start-up notification id on the display: hand it to the
  // window, which ends that notification and lets the window manager raise us for it.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(*window));
  if (GDK_IS_X11_DISPLAY(display)) {
    if (const char* id = gdk_x11_display_get_startup_notification_id(display)) {
      gtk_window_set_startup_id(*window, id);
    }
  }
#endif
  gtk_window_present(*window);
}

void App::start_up() {
  ready_ = true;
  if (!setup_) return;
  auto status = setup_(*this);
  if (!status) {
    // The caller reports it as a start-up failure once the loop has returned.
    setup_error_ = status.error();
    g_application_quit(G_APPLICATION(gtk_app_.get()));
  }
}

void App::on_activate(GtkApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  // The first activation is the loop's ready event. Later ones are further launches forwarded
  // by the session bus: they show the window that is already there, never a second one.
  if (self->ready_) {
    self->present_main_window();
    return;
  }
  self->start_up();
}

void App::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto* self = static_cast<App*>(data);
  // A launch passes at most one address; anything else on the session bus may send more, or
  // anything at all, so the address is checked again here.
  std::optional<std::string> address;
  if (count == 1) {
    g_autofree char* uri = g_file_get_uri(files[0]);
    if (uri != nullptr && self->accepts_ && self->accepts_(uri)) address = uri;
  }
  if (!address) log::debug("a launch asked to open something the app does not show; ignored");
  if (!self->ready_) {
    // The first launch: the window starts on the address.
    self->requested_address_ = address;
    self->start_up();
    return;
  }
  if (address && self->open_) self->open_(*self, *address);
  self->present_main_window();
}

Result<int> App::run(const std::optional<std::string>& address) {
  // Only the checked address reaches the toolkit: GApplication hands it to the running instance
  // (or to this one, when it is the first) as an "open" request.
  // In a secondary instance this forwards the launch (with its start-up notification id) to the
  // running one and returns 0.
  std::string arg0(context_.settings->identifier);
  std::string arg1 = address.value_or("");
  std::array<char*, 3> argv = {arg0.data(), address ? arg1.data() : nullptr, nullptr};
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), address ? 2 : 1, argv.data());
  if (setup_error_) return error(*setup_error_);
  return status;
}

Result<AppBuilder> AppBuilder::create() {
  AppBuilder builder;
  auto key = bridge::make_invoke_key();
  if (!key) return error("cannot draw the invoke key: " + key.error());
  builder.invoke_key_ = std::move(*key);
  return builder;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<bridge::Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::open(OpenHook hook, std::function<bool(const std::string&)> accepts) {
  open_ = std::move(hook);
  accepts_ = std::move(accepts);
  return *this;
}

Result<std::unique_ptr<App>, BuildError> AppBuilder::build(AppContext context, ProcessEnv env) {
  using Kind = BuildError::Kind;
  std::unique_ptr<App> app(new App(std::move(context), invoke_key_));
  app->setup_ = std::move(setup_);
  app->zoom_percent_ =
      settings::usable_zoom(static_cast<int>(app->context_.main_view->webview.zoom * 100 + 0.5));
  app->open_ = std::move(open_);
  app->accepts_ = std::move(accepts_);

  // The event loop: the default main context on this thread, then GTK and its application.
  GMainContext* main_context = g_main_context_default();
  if (!g_main_context_acquire(main_context)) {
    return Err{BuildError{Kind::kToolkit, "cannot acquire the main context"}};
  }
  g_main_context_push_thread_default(main_context);
  const settings::AppSettings& settings = *app->context_.settings;
  const std::string identifier(settings.identifier);
  {
    // The program name gives the window its WM_CLASS instance and, without an application id,
    // its Wayland app id; both must name the desktop entry, whatever the executable is called.
    g_set_prgname(identifier.c_str());
    int argc = 1;
    std::array<char*, 2> argv_storage = {const_cast<char*>(identifier.c_str()), nullptr};
    char** argv = argv_storage.data();
    g_autoptr(GError) error = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
      return Err{
          BuildError{Kind::kToolkit, error != nullptr ? error->message : "cannot open display"}};
    }
    // The WM_CLASS class, which a desktop entry's StartupWMClass names; GDK would otherwise
    // capitalise the program name.
    gdk_set_program_class(identifier.c_str());
  }
  // With an id the application is unique on the session bus: a further launch becomes a
  // secondary instance that hands its activation to the running one. Under WebDriver the app
  // stays an independent process, so a test suite can run beside the user's open app.
  const bool automation = webdata::automation_requested(std::getenv(settings::kAutomationVariable));
  const char* app_id = settings.shell.toolkit_app_id ? identifier.c_str() : nullptr;
  const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                                    (automation ? G_APPLICATION_NON_UNIQUE : 0));
  app->gtk_app_ = GRef<GtkApplication>::adopt(gtk_application_new(app_id, flags));
  // Not registered with the session manager (GTK's default): a logout never waits for the app,
  // which hears of the session's end as SIGTERM or as the display going, and saves its window's
  // state as its window goes.
  // Registering beside a running instance makes blocking calls to it with the bus's 25 s
  // timeout; one that is stopped or hung is found out in a few seconds instead.
  if (app_id != nullptr && !automation) {
    if (auto answer = primary_answers(identifier); !answer) {
      return Err{BuildError{Kind::kPrimarySilent, answer.error()}};
    }
  }
  {
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(app->gtk_app_.get()), nullptr, &error)) {
      return Err{BuildError{Kind::kToolkit, error->message}};
    }
  }
  if (g_application_get_is_remote(G_APPLICATION(app->gtk_app_.get()))) {
    // Nothing else is built: a secondary instance never touches the web data.
    app->secondary_ = true;
    return app;
  }
  // Without a session bus, or beside an automated instance, every launch is its own process;
  // the lock keeps two of them off one web data directory. A directory that cannot be locked is
  // never used unlocked.
  if (auto dir = settings::web_data_dir(settings::Environment::process())) {
    if (!settings::engine_can_store_in(*dir)) {
      g_autofree char* shown = g_filename_display_name(dir->c_str());
      return Err{BuildError{Kind::kDataDirUnusable,
                            std::string(shown) + " is not a UTF-8 name, which the web engine "
                                                 "cannot store under; set XDG_DATA_HOME to a "
                                                 "folder whose name is"}};
    }
    auto lock = webdata::DataDirLock::acquire(*dir);
    if (lock) {
      app->data_dir_lock_.emplace(std::move(*lock));
    } else if (lock.error().kind == webdata::LockError::Kind::kHeld) {
      return Err{BuildError{Kind::kDataDirInUse, *dir}};
    } else {
      return Err{BuildError{Kind::kDataDirUnusable, lock.error().cause}};
    }
  }
  // The app's own cache folder, which start-up named in XDG_CACHE_HOME for the engine: it must
  // exist before the first web process, or the sandbox would bind none at all.
  if (auto cache = settings::app_dir(settings::UserDir::kCache, settings::Environment::process())) {
    if (auto made = webdata::make_private_dir(*cache); !made) {
      log::error("cannot make the app's cache folder: " + made.error());
    }
  }
  // Whether the web-process sandbox can run is found out while the rest of the app is built; the
  // first web context waits for the answer. A secondary instance never gets here.
  webdata::start_sandbox_probe();
  g_signal_connect(app->gtk_app_.get(), "activate", G_CALLBACK(App::on_activate), app.get());
  g_signal_connect(app->gtk_app_.get(), "open", G_CALLBACK(App::on_open), app.get());
  end_on_sigterm(*app);
  follow_color_scheme();

  // Every plugin in the registry's one order, with the process-wide state in its place there.
  auto registered = register_plugins(*app, std::move(plugins_), [&] {
    app->env_ = std::move(env);
    if (appimage_variables_suspicious(app->env_, executable_path(), g_get_tmp_dir())) {
      log::warning(kAppImageWarning);
    }
  });
  plugins_.clear();
  if (!registered) return Err{BuildError{Kind::kBuild, registered.error()}};
  return app;
}

}  // namespace lumeto::shell
