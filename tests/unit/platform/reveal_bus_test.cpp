// Showing items in the file manager, against fake desktop services on a private session bus.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop/reveal_bus.hpp"

namespace lumeto::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// How a fake presents one service: kAbsent registers no object and requests no name, kFails
// records each call and then replies with a D-Bus error, and kWorks records it and replies with
// success.
enum class Service { kAbsent, kFails, kWorks };

// One received ShowItems call, with its URI list kept in the order it was sent.
struct ShowItemsCall {
  std::vector<std::string> uris;
  std::string startup_id;
};

// One received OpenDirectory call. When no descriptor arrived, dev and ino stay 0 and fd_target
// stays empty, so the test's comparison with the real file fails in that case.
struct OpenDirectoryCall {
  std::string parent_window;
  std::string fd_target;  // where the received descriptor points
  dev_t dev = 0;
  ino_t ino = 0;
  // Number of entries in the options dictionary, not their contents.
  std::size_t options = 0;
};

// FileManager1 and the portal's OpenURI, served on a connection of their own from a thread with
// its own main context.
class FakeDesktop {
 public:
  // Blocks until serve() sets ready_. That happens after the objects are registered and the names
  // requested, or at once when the connection or the XML fails. The caller therefore never waits
  // forever, and its first call can reach the names.
  FakeDesktop(std::string address, Service file_manager, Service portal)
      : address_(std::move(address)), file_manager_(file_manager), portal_(portal) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }

  // Quits the loop by queueing a callback on the serving thread's context. context_ and loop_ were
  // set before ready_ under mutex_, so the constructor's wait makes them visible here. join() then
  // waits for serve() to release the names and close the connection.
  ~FakeDesktop() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  // Returns a copy under the mutex because on_call appends to these lists from the serving thread.
  std::vector<ShowItemsCall> show_items() {
    std::lock_guard lock(mutex_);
    return show_items_;
  }
  std::vector<OpenDirectoryCall> open_directory() {
    std::lock_guard lock(mutex_);
    return open_directory_;
  }

 private:
  // Runs on the fake's own thread. context_ becomes the thread default before connecting, so
  // method calls on this connection are dispatched by loop_ here and not by the test thread.
  void serve() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);

    g_autoptr(GError) err = nullptr;
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    // interfaces[0] and interfaces[1] below follow the order in the XML: FileManager1 first, then
    // OpenURI.
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &err);
    std::vector<guint> registrations;
    std::vector<std::string> names;
    static const GDBusInterfaceVTable vtable = {&FakeDesktop::on_call, nullptr, nullptr, {}};
    if (bus != nullptr && node != nullptr) {
      if (file_manager_ != Service::kAbsent) {
        registrations.push_back(g_dbus_connection_register_object(
            bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this, nullptr,
            nullptr));
        names.push_back("org.freedesktop.FileManager1");
      }
      if (portal_ != Service::kAbsent) {
        registrations.push_back(g_dbus_connection_register_object(
            bus, "/org/freedesktop/portal/desktop", node->interfaces[1], &vtable, this, nullptr,
            nullptr));
        names.push_back("org.freedesktop.portal.Desktop");
      }
      // Each name is requested with a synchronous call, so the bus daemon has answered every
      // request before ready_ is set.
      for (const auto& name : names)
        bus_call(bus, "RequestName", g_variant_new("(su)", name.c_str(), 4u));
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    // Serves calls until the destructor's callback quits the loop.
    g_main_loop_run(loop_);

    if (bus != nullptr) {
      // Released before the next fake asks for the same names.
      for (const auto& name : names)
        bus_call(bus, "ReleaseName", g_variant_new("(s)", name.c_str()));
      for (guint id : registrations) g_dbus_connection_unregister_object(bus, id);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Synchronous call to the bus daemon itself. The reply is dropped and no error is collected.
  static void bus_call(GDBusConnection* bus, const char* method, GVariant* args) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  }

  // Dispatches on the method name alone: anything other than ShowItems is handled as
  // OpenDirectory. Each call is recorded before the reply is sent, so once the client's call
  // returns its record can already be read through show_items() or open_directory().
  static void on_call(GDBusConnection*, const char*, const char*, const char* interface,
                      const char* method, GVariant* params, GDBusMethodInvocation* inv,
                      gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    if (g_str_equal(method, "ShowItems")) {
      ShowItemsCall call;
      g_autoptr(GVariantIter) uris = nullptr;
      const char* startup = nullptr;
      // &s borrows the startup id from params without copying it; it is copied into call before
      // params goes away.
      g_variant_get(params, "(as&s)", &uris, &startup);
      const char* uri = nullptr;
      while (g_variant_iter_loop(uris, "&s", &uri)) call.uris.emplace_back(uri);
      call.startup_id = startup;
      {
        std::lock_guard lock(self->mutex_);
        self->show_items_.push_back(std::move(call));
      }
      // The client receives this as an error whose text the test spells out in manager_error, with
      // the GDBus.Error prefix.
      if (self->file_manager_ == Service::kFails) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed",
                                                   "no file manager window");
      } else {
        g_dbus_method_invocation_return_value(inv, nullptr);
      }
      return;
    }
    (void)interface;
    OpenDirectoryCall call;
    const char* parent = nullptr;
    gint32 handle = -1;
    g_autoptr(GVariant) options = nullptr;
    // h yields an index into the message's descriptor list, not a descriptor; the index is
    // resolved below.
    g_variant_get(params, "(&sh@a{sv})", &parent, &handle, &options);
    call.parent_window = parent;
    call.options = g_variant_n_children(options);
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(inv));
    // g_unix_fd_list_get returns a duplicate descriptor, which must be closed here. The result is
    // -1 when no list came with the message or the index is invalid.
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
    if (fd >= 0) {
      struct stat st;
      // Device and inode identify the opened file whatever its path, so the test can compare them
      // with a stat of the real file.
      if (fstat(fd, &st) == 0) {
        call.dev = st.st_dev;
        call.ino = st.st_ino;
      }
      std::error_code ec;
      // The /proc link gives the resolved path the descriptor refers to. On failure ec is set and
      // fd_target becomes an empty string.
      call.fd_target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
      close(fd);
    }
    {
      std::lock_guard lock(self->mutex_);
      self->open_directory_.push_back(std::move(call));
    }
    if (self->portal_ == Service::kFails) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "portal refuses");
    } else {
      // A fixed request object path; no object is registered at it here, and the client only
      // receives it.
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
    }
  }

  std::string address_;
  Service file_manager_;
  Service portal_;
  std::thread thread_;
  // Created, pushed and released by serve() on the fake's thread.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Guards ready_ and both call lists, which the serving thread writes and the test thread reads.
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::vector<ShowItemsCall> show_items_;
  std::vector<OpenDirectoryCall> open_directory_;
};

class RevealOnBus : public ::testing::Test {
 protected:
  // One private bus daemon serves every test in the suite; each FakeDesktop only registers and
  // releases names on it.
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // also points DBUS_SESSION_BUS_ADDRESS at it
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  void SetUp() override {
    // mkdtemp replaces the six X characters and creates the directory.
    char tmpl[] = "/tmp/lumeto-reveal-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // Resolved so that the expected paths and URLs match the canonical forms the reveal code
    // reports, even when /tmp is itself reached through a link.
    root_ = fs::canonical(tmpl).string();
    // A space and a '#' in the names force percent-encoding in the URIs. The relative link 'alias'
    // points at 'dir a'.
    fs::create_directories(root_ + "/dir a");
    std::ofstream(root_ + "/dir a/informe #1.pdf") << "x";
    fs::create_directory_symlink("dir a", root_ + "/alias");
  }
  void TearDown() override { fs::remove_all(root_); }

  static GTestDBus* bus_;
  std::string root_;
};

GTestDBus* RevealOnBus::bus_ = nullptr;

TEST_F(RevealOnBus, FileManagerThenPortal) {
  const std::string file = root_ + "/dir a/informe #1.pdf";
  const std::string dir = root_ + "/dir a";
  const std::string file_url = "file://" + root_ + "/dir%20a/informe%20%231.pdf";
  const std::string dir_url = "file://" + root_ + "/dir%20a";
  // Through a link and a "." component: the calls see the canonical forms.
  const std::vector<std::string> items = {root_ + "/alias/./informe #1.pdf", root_ + "/alias"};
  // Identity of the real file, compared with what the portal's descriptor points to.
  struct stat first;
  ASSERT_EQ(::stat(file.c_str(), &first), 0);

  struct Case {
    const char* name;
    Service file_manager;
    Service portal;
    std::vector<std::string> paths;
    std::string answer;  // "ok" or the error text
    // ShowItems URI lists in call order. {} means the file manager was never asked; {{}} means it
    // was asked once with an empty list.
    std::vector<std::vector<std::string>> shown;
    bool portal_called;
  };
  const std::string manager_error =
      "GDBus.Error:org.freedesktop.DBus.Error.Failed: no file manager window";
  // Across these cases the portal is tried only after the file manager fails or is absent, and
  // only with a non-empty list. With an empty list the file manager's own error is the answer, and
  // a missing path stops before any call.
  const std::vector<Case> cases = {
      {"file manager shows them",
       Service::kWorks,
       Service::kWorks,
       items,
       "ok",
       {{file_url, dir_url}},
       false},
      {"file manager fails, portal opens",
       Service::kFails,
       Service::kWorks,
       items,
       "ok",
       {{file_url, dir_url}},
       true},
      {"no file manager, portal opens", Service::kAbsent, Service::kWorks, items, "ok", {}, true},
      {"both fail: the portal's error",
       Service::kFails,
       Service::kFails,
       items,
       "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: portal refuses",
       {{file_url, dir_url}},
       true},
      {"empty list shown", Service::kWorks, Service::kWorks, {}, "ok", {{}}, false},
      {"empty list, failure without portal",
       Service::kFails,
       Service::kWorks,
       {},
       manager_error,
       {{}},
       false},
      {"missing item: no bus traffic",
       Service::kWorks,
       Service::kWorks,
       {file, root_ + "/nothing"},
       "No such file or directory",
       {},
       false},
  };
  // A new fake for each case. It is destroyed at the end of the iteration, releasing its names
  // before the next case's fake requests them.
  for (const auto& c : cases) {
    FakeDesktop desktop(g_test_dbus_get_bus_address(bus_), c.file_manager, c.portal);
    auto status = reveal_items_in_dir(c.paths);
    // A success status is turned into the text "ok", so success and error texts are checked by one
    // expectation.
    EXPECT_EQ(status ? std::string("ok") : status.error(), c.answer) << c.name;

    std::vector<std::vector<std::string>> shown;
    for (const auto& call : desktop.show_items()) {
      shown.push_back(call.uris);
      EXPECT_EQ(call.startup_id, "") << c.name;
    }
    EXPECT_EQ(shown, c.shown) << c.name;

    auto opened = desktop.open_directory();
    // ASSERT ends the test on a count mismatch, which keeps opened[0] from being read when the
    // portal was never called.
    ASSERT_EQ(opened.size(), c.portal_called ? 1u : 0u) << c.name;
    if (c.portal_called) {
      EXPECT_EQ(opened[0].parent_window, "") << c.name;
      EXPECT_EQ(opened[0].options, 0u) << c.name;
      // The portal receives a descriptor for the first item's canonical path, which is the file
      // itself and not its directory.
      EXPECT_EQ(opened[0].fd_target, file) << c.name;
      EXPECT_EQ(opened[0].dev, first.st_dev) << c.name;
      EXPECT_EQ(opened[0].ino, first.st_ino) << c.name;
    }
  }
}

TEST_F(RevealOnBus, UnreachableBusIsTheAnswer) {
  // A socket path inside the fresh temporary directory, where nothing listens. Connecting must
  // fail, and that failure becomes the returned status.
  auto status = reveal_items_in_dir({root_}, "unix:path=" + root_ + "/no-bus-here");
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().empty());
}

}  // namespace
}  // namespace lumeto::desktop
