#include <glib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bridge/invoke_key.hpp"
#include "platform/log.hpp"
#include "shell/app.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/color_scheme_gtk.hpp"

namespace lumeto::shell {
namespace {

std::string executable_path() {
  g_autofree char* path = g_file_read_link("/proc/self/exe", nullptr);
  return path != nullptr ? path : "";
}

}  // namespace

App::App(AppContext context, std::string invoke_key)
    : context_(std::move(context)), invoke_key_(std::move(invoke_key)) {
  bridge_host_.invoke_key = invoke_key_;
  bridge_host_.authority = context_.authority.get();
  bridge_host_.plugins = &plugins_;
  bridge_host_.channel_queue = &channel_queue_;
  bridge_host_.label_of = [this](WebKitWebView* view) -> std::optional<std::string> {
    if (view == nullptr) return std::nullopt;
    for (auto& [label, entry] : webviews_.all()) {
      if (entry.view == view) return label;
    }
    return std::nullopt;
  };
  bridge_host_.view_of = [this](const std::string& label) -> WebKitWebView* {
    auto entry = webviews_.find(label);
    return entry ? entry->view : nullptr;
  };
}

App::~App() = default;

void App::on_activate(GtkApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  // Activation is the loop's ready event; it comes once per process here, but a second one must
  // not open a second window.
  if (self->ready_) return;
  self->ready_ = true;
  if (!self->setup_) return;
  auto status = self->setup_(*self);
  if (!status) {
    // The caller reports it as a start-up failure once the loop has returned.
    self->setup_error_ = status.error();
    g_application_quit(G_APPLICATION(self->gtk_app_.get()));
  }
}

Result<int> App::run() {
  // No arguments reach the toolkit: the command line is ignored.
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);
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

Result<std::unique_ptr<App>, BuildError> AppBuilder::build(AppContext context, ProcessEnv env) {
  using Kind = BuildError::Kind;
  std::unique_ptr<App> app(new App(std::move(context), invoke_key_));
  app->setup_ = std::move(setup_);

  // The event loop: the default main context on this thread, then GTK and its application.
  GMainContext* main_context = g_main_context_default();
  if (!g_main_context_acquire(main_context)) {
    return Err{BuildError{Kind::kToolkit, "cannot acquire the main context"}};
  }
  g_main_context_push_thread_default(main_context);
  {
    int argc = 1;
    std::array<char*, 2> argv_storage = {const_cast<char*>("lumeto-desktop"), nullptr};
    char** argv = argv_storage.data();
    g_autoptr(GError) error = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
      return Err{
          BuildError{Kind::kToolkit, error != nullptr ? error->message : "cannot open display"}};
    }
  }
  // No application id: each launch is its own process and nothing passes between instances.
  app->gtk_app_ =
      GRef<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
  {
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(app->gtk_app_.get()), nullptr, &error)) {
      return Err{BuildError{Kind::kToolkit, error->message}};
    }
  }
  g_signal_connect(app->gtk_app_.get(), "activate", G_CALLBACK(App::on_activate), app.get());
  follow_color_scheme();

  // The built-in command plugins, each initialised as it is registered.
  for (auto& plugin : builtin_plugins(*app)) {
    bridge::Plugin* p = plugin.get();
    if (auto s = app->plugins_.add(std::move(plugin)); !s)
      return Err{BuildError{Kind::kBuild, s.error()}};
    p->initialize(*app);
  }

  // Process-wide state.
  app->env_ = std::move(env);
  if (appimage_variables_suspicious(app->env_, executable_path(), g_get_tmp_dir())) {
    log::warning(kAppImageWarning);
  }

  // The data channel, then the program's own plugins in their order.
  {
    auto channel = std::make_unique<bridge::ChannelPlugin>(app->channel_queue_);
    bridge::Plugin* p = channel.get();
    if (auto s = app->plugins_.add(std::move(channel)); !s)
      return Err{BuildError{Kind::kBuild, s.error()}};
    p->initialize(*app);
  }
  std::vector<bridge::Plugin*> own;
  for (auto& plugin : plugins_) {
    own.push_back(plugin.get());
    if (auto s = app->plugins_.add(std::move(plugin)); !s)
      return Err{BuildError{Kind::kBuild, s.error()}};
  }
  plugins_.clear();
  for (bridge::Plugin* p : own) p->initialize(*app);
  return app;
}

}  // namespace lumeto::shell
