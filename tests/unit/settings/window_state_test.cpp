/*
 * Tests the saved window state. read_window_state parses a small "key=value" file strictly, and
 * any flaw yields no state at all. usable_window_state then checks a read state against the
 * monitor, or falls back to the default sized to the monitor. minimum_window_size shrinks the
 * minimum to a small monitor. write_window_state creates private folders and replaces the file.
 * window_state_path picks the file under XDG_STATE_HOME or "~/.local/state". The file tests run in
 * a fresh temporary folder each.
 */
#include "settings/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace lumeto::settings {
namespace {

using namespace std::string_literals;

// A 1920 × 1080 work area, against which every read case is judged.
constexpr MonitorSize kMonitor{1920, 1080};
// A default-constructed state: what the window opens with whenever a file is refused on this
// monitor.
const WindowState kDefault{};

struct ReadCase {
  const char* what;
  std::optional<std::string> file;  // none: no file at all
  WindowState expected;             // after the start-up checks against kMonitor
};

// mkdtemp gives each test its own folder, and TearDown removes it with all its contents.
class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumeto-window-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// What the window opens with for each kind of file: only a sound file within the limits counts.
TEST_F(WindowStateFile, ReadsOnlySoundFilesWithinTheLimits) {
  // From these rows, a file is refused for a sign, spaces, hexadecimal, carriage returns, a NUL
  // byte, a repeated key, a missing width or height, a line without "=", a width above 65535, or
  // an oversized file. "#" lines, blank lines and unknown keys are skipped.
  const ReadCase cases[] = {
      {"missing", std::nullopt, kDefault},
      {"empty", "", kDefault},
      {"saved", "width=1500\nheight=950\nmaximized=false\n", {1500, 950, false}},
      {"saved maximised", "width=1500\nheight=950\nmaximized=true\n", {1500, 950, true}},
      {"comments, blank lines, unknown keys, no final newline",
       "# hecho a mano\n\nwidth=1100\ntheme=2\nheight=700",
       {1100, 700, false}},
      {"garbage",
       "\x7f"
       "ELF\x01\x02\x03 binary",
       kDefault},
      {"text without keys", "hola mundo\n", kDefault},
      {"negative width", "width=-1500\nheight=950\n", kDefault},
      {"plus sign", "width=+1500\nheight=950\n", kDefault},
      {"zero", "width=0\nheight=0\n", kDefault},
      {"huge", "width=99999999999999999999\nheight=950\n", kDefault},
      {"beyond 16 bits", "width=40000\nheight=950\n", kDefault},
      {"hexadecimal", "width=0x5dc\nheight=950\n", kDefault},
      {"spaces", "width = 1500\nheight=950\n", kDefault},
      {"carriage returns", "width=1500\r\nheight=950\r\n", kDefault},
      {"missing height", "width=1500\n", kDefault},
      {"repeated width", "width=1500\nwidth=1600\nheight=950\n", kDefault},
      {"maximised neither true nor false", "width=1500\nheight=950\nmaximized=1\n", kDefault},
      {"line without =", "width=1500\nheight=950\nmaximized\n", kDefault},
      {"NUL inside",
       "width=1500\nheight=9\0"
       "50\n"s,
       kDefault},
      {"too large a file", "width=1500\nheight=950\n#" + std::string(5000, 'x') + "\n", kDefault},
      // The size checks keep a sound file's maximised state.
      {"below the minimum width",
       "width=1039\nheight=950\nmaximized=true\n",
       {kMainView.width, kMainView.height, true}},
      {"below the minimum height", "width=1500\nheight=679\n", kDefault},
      {"exactly the minimum", "width=1040\nheight=680\n", {1040, 680, false}},
      {"exactly the monitor", "width=1920\nheight=1080\n", {1920, 1080, false}},
      {"wider than the monitor", "width=1921\nheight=950\n", kDefault},
      {"taller than the monitor", "width=1500\nheight=1081\n", kDefault},
      // The zoom level: a step, the nearest step, or the default outside the steps' range.
      {"zoomed", "width=1500\nheight=950\nmaximized=false\nzoom=150\n", {1500, 950, false, 150}},
      {"zoom off the steps", "width=1500\nheight=950\nzoom=130\n", {1500, 950, false, 125}},
      {"zoom beyond the steps", "width=1500\nheight=950\nzoom=500\n", {1500, 950, false, 100}},
      {"zoom below the steps", "width=1500\nheight=950\nzoom=10\n", {1500, 950, false, 100}},
      {"zoom not a number", "width=1500\nheight=950\nzoom=1.5\n", kDefault},
      {"repeated zoom", "width=1500\nheight=950\nzoom=150\nzoom=200\n", kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/window-state";
    // Clears the previous row's file so that the "missing" row really has none. Removing a file
    // that is absent is not an error.
    std::filesystem::remove(path);
    // Binary mode writes "\r\n" and the NUL byte exactly as given.
    if (c.file) std::ofstream(path, std::ios::binary) << *c.file;
    auto read = read_window_state(path);
    // A failed read becomes "no state", which is what the window start-up receives.
    const std::optional<WindowState> got = read ? std::optional<WindowState>(*read) : std::nullopt;
    EXPECT_EQ(usable_window_state(got, kMonitor), c.expected);
  }
}

// A FIFO (or any file that is not a regular one) at the path is refused at once: opening it for
// reading would otherwise wait for a writer and keep the window from ever appearing.
TEST_F(WindowStateFile, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
  const std::string path = dir_ + "/window-state";
  // 0600 keeps the FIFO to its owner. A read that blocked here would hang the test instead of
  // failing.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  auto read = read_window_state(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), path + " is not a regular file");
  // /dev/null is a character device, so it is refused the same way.
  EXPECT_FALSE(read_window_state("/dev/null"));
}

// The default size and the minimum fit the monitor's work area, however small it is in logical
// pixels (a 1280 x 800 screen at scale 2 is 640 x 400).
TEST(WindowStateFit, DefaultAndMinimumFitTheWorkArea) {
  // For each monitor: what the window opens with, and the minimum size. A size of 0 × 0 means the
  // monitor is unknown, which leaves both at their usual values.
  struct Case {
    MonitorSize monitor;
    std::optional<WindowState> read;
    WindowState opens;
    MonitorSize minimum;
  } const cases[] = {
      {{1920, 1080}, std::nullopt, kDefault, {1040, 680}},
      {{640, 400}, std::nullopt, {640, 400, false}, {640, 400}},
      {{1280, 720}, std::nullopt, {1280, 720, false}, {1040, 680}},
      {{1280, 720}, WindowState{1500, 950, true, 150}, {1280, 720, true, 150}, {1040, 680}},
      {{640, 400}, WindowState{600, 390, false}, {640, 400, false}, {640, 400}},  // below it
      {{1000, 2000}, std::nullopt, {1000, 860, false}, {1000, 680}},
      {{0, 0}, std::nullopt, kDefault, {1040, 680}},  // no monitor known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitor.width) + "x" + std::to_string(c.monitor.height));
    EXPECT_EQ(usable_window_state(c.read, c.monitor), c.opens);
    const MonitorSize min = minimum_window_size(c.monitor);
    EXPECT_EQ(min.width, c.minimum.width);
    EXPECT_EQ(min.height, c.minimum.height);
  }
}

TEST_F(WindowStateFile, UnreadableFileIsNoState) {
  // Root ignores file modes, so the unreadable case cannot happen there.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = dir_ + "/window-state";
  std::ofstream(path) << "width=1500\nheight=950\n";
  // Mode 0 removes every permission from the owner too.
  chmod(path.c_str(), 0);
  EXPECT_FALSE(read_window_state(path));
}

TEST_F(WindowStateFile, AFolderInPlaceOfTheFileIsNoState) {
  const std::string path = dir_ + "/window-state";
  std::filesystem::create_directory(path);
  EXPECT_FALSE(read_window_state(path));
  // Writing over a folder fails instead of replacing it.
  EXPECT_FALSE(write_window_state(path, {1500, 950, false}));
}

TEST_F(WindowStateFile, WriteCreatesPrivateFoldersAndReadsBack) {
  // Two levels of parent folders do not exist yet, so the write must create them.
  const std::string path = dir_ + "/state/es.lumeto.desktop/window-state";
  const WindowState saved{1234, 777, true, 175};
  ASSERT_TRUE(write_window_state(path, saved));
  auto back = read_window_state(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, saved);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/state").c_str(), &st), 0);
  // Created folders are owner-only (0700), and the file has no group or other bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // A second write replaces the file and leaves nothing else beside it.
  ASSERT_TRUE(write_window_state(path, {1300, 800, false}));
  // Parentheses keep the braced initialiser's comma out of the macro arguments.
  EXPECT_EQ(*read_window_state(path), (WindowState{1300, 800, false}));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/state/es.lumeto.desktop")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WindowStatePath, FollowsXdgStateHome) {
  // Builds an Environment from a variable map, with "/pw" as the password home.
  auto env = [](std::map<std::string, std::string> vars) {
    return Environment{[vars](const char* name) -> std::optional<std::string> {
                         auto it = vars.find(name);
                         if (it == vars.end()) return std::nullopt;
                         return it->second;
                       },
                       [] { return std::optional<std::string>("/pw"); }};
  };
  EXPECT_EQ(*window_state_path(env({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}})),
            "/s/es.lumeto.desktop/window-state");
  // A relative XDG_STATE_HOME is ignored, just like an unset one.
  EXPECT_EQ(*window_state_path(env({{"XDG_STATE_HOME", "rel"}, {"HOME", "/h"}})),
            "/h/.local/state/es.lumeto.desktop/window-state");
  EXPECT_EQ(*window_state_path(env({{"HOME", "/h"}})),
            "/h/.local/state/es.lumeto.desktop/window-state");
}

}  // namespace
}  // namespace lumeto::settings
