/*
 * Tests how app_dir resolves each UserDir under XDG rules through an injected Environment of two
 * callables: a variable lookup and the password-database home. An XDG variable is used only when
 * it is non-empty, absolute and valid UTF-8. Otherwise the default under HOME is used. An empty or
 * unset HOME falls back to the password home. With neither home, the result is the error "unknown
 * path". The application's folder is appended, and logs go in "logs" beneath the data folder. The
 * same file tests package metadata built from settings and the strictness of parse_semver.
 */
#include "settings/user_dirs.hpp"

#include <gtest/gtest.h>

#include <map>

#include "settings/package_metadata.hpp"

namespace lumeto::settings {
namespace {

// The lambdas capture the map and home by value, so the Environment outlives the arguments. An
// omitted password home defaults to "/home/pw".
Environment fake_env(std::map<std::string, std::string> vars,
                     std::optional<std::string> password_home = "/home/pw") {
  return Environment{
      [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [password_home] { return password_home; },
  };
}

// One row: the fake variables, the password home, the folder asked for, and the path expected.
struct DirCase {
  const char* what;
  std::map<std::string, std::string> vars;
  std::optional<std::string> password_home;
  UserDir dir;
  std::optional<std::string> expected;  // none: cannot be determined
};

TEST(UserDirs, FollowXdgRules) {
  const DirCase cases[] = {
      {"data from absolute XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kData,
       "/x/data/es.lumeto.desktop"},
      {"data with XDG_DATA_HOME unset",
       {{"HOME", "/h"}},
       "/pw",
       UserDir::kData,
       "/h/.local/share/es.lumeto.desktop"},
      {"relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "rel/data"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kLocalData,
       "/h/.local/share/es.lumeto.desktop"},
      {"XDG_DATA_HOME that is not UTF-8 is ignored",
       {{"XDG_DATA_HOME", "/x/d\xff"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kLocalData,
       "/h/.local/share/es.lumeto.desktop"},
      {"XDG_CACHE_HOME that is not UTF-8 is ignored",
       {{"XDG_CACHE_HOME", "/k/\xc3("}, {"HOME", "/h"}},
       "/pw",
       UserDir::kCache,
       "/h/.cache/es.lumeto.desktop"},
      {"UTF-8 XDG_DATA_HOME is kept",
       {{"XDG_DATA_HOME", "/x/año"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kData,
       "/x/año/es.lumeto.desktop"},
      {"empty XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
       "/pw",
       UserDir::kData,
       "/h/.local/share/es.lumeto.desktop"},
      {"log lives under data",
       {{"HOME", "/h"}},
       "/pw",
       UserDir::kLog,
       "/h/.local/share/es.lumeto.desktop/logs"},
      {"config",
       {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kConfig,
       "/c/es.lumeto.desktop"},
      {"config fallback",
       {{"XDG_CONFIG_HOME", "./c"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kConfig,
       "/h/.config/es.lumeto.desktop"},
      {"cache",
       {{"XDG_CACHE_HOME", "/k/"}, {"HOME", "/h"}},
       "/pw",
       UserDir::kCache,
       "/k/es.lumeto.desktop"},
      {"cache fallback", {{"HOME", "/h/"}}, "/pw", UserDir::kCache, "/h/.cache/es.lumeto.desktop"},
      {"empty HOME uses the password database",
       {{"HOME", ""}},
       "/pw",
       UserDir::kData,
       "/pw/.local/share/es.lumeto.desktop"},
      {"unset HOME uses the password database",
       {},
       "/pw",
       UserDir::kCache,
       "/pw/.cache/es.lumeto.desktop"},
      {"no home anywhere", {{"HOME", ""}}, std::nullopt, UserDir::kData, std::nullopt},
      {"no home but absolute XDG value",
       {{"XDG_DATA_HOME", "/d"}},
       std::nullopt,
       UserDir::kLog,
       "/d/es.lumeto.desktop/logs"},
  };
  // Each row gets its own fake environment, so no row's variables reach another.
  for (const auto& c : cases) {
    auto got = app_dir(c.dir, fake_env(c.vars, c.password_home));
    if (c.expected) {
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.what;
    } else {
      ASSERT_FALSE(got.ok()) << c.what;
      // A failure is only accepted with this exact error text.
      EXPECT_EQ(got.error(), "unknown path") << c.what;
    }
  }
}

TEST(UserDirs, WebDataDirIsLocalDataDir) {
  // No HOME is given, yet the absolute XDG_DATA_HOME alone is enough.
  auto env = fake_env({{"XDG_DATA_HOME", "/tmp/d"}});
  EXPECT_EQ(*web_data_dir(env), "/tmp/d/es.lumeto.desktop");
}

TEST(UserDirs, EngineStoresOnlyUnderUtf8Names) {
  EXPECT_TRUE(engine_can_store_in("/home/año/.local/share/es.lumeto.desktop"));
  // The lone byte after "a" is not valid UTF-8, so the same path is refused.
  EXPECT_FALSE(engine_can_store_in("/home/a\xf1o/.local/share/es.lumeto.desktop"));
}

// This uses the real process and so needs the running user to have a password-database entry with
// an absolute home.
TEST(UserDirs, ProcessPasswordDatabaseGivesAHome) {
  // The real fallback must find this user's entry; an empty HOME must not yield "/.local/...".
  auto env = Environment::process();
  auto home = env.password_home();
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->front(), '/');
}

TEST(PackageMetadataBuild, BuiltFromSettings) {
  auto m = build_package_metadata(kAppSettings);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->name, "Lumeto Pro Desktop");
  // The version round-trips through to_string in its canonical form.
  EXPECT_EQ(m->version.to_string(), "0.2.0");
  EXPECT_EQ(m->authors, "");
  EXPECT_EQ(m->description.size(), 41u);
  EXPECT_EQ(m->package_name, "lumeto-desktop");
}

// The rejected forms are: missing patch, leading zeros in a number or a numeric pre-release, empty
// pre-release or build text, non-digits, an empty identifier between dots, and
// 18446744073709551616, which is 2^64 and one past the largest 64-bit value.
TEST(PackageMetadataBuild, SemverTable) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {{"0.2.0", true},
               {"1.2.3-rc.1+build.5", true},
               {"1.2", false},
               {"01.2.3", false},
               {"1.2.3-01", false},
               {"1.2.3-", false},
               {"1.2.3+", false},
               {"a.b.c", false},
               {"18446744073709551616.0.0", false},
               {"1.2.3-alpha..1", false}};
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).ok(), c.ok) << c.text;
  // Only the valid string is dereferenced here.
  auto v = parse_semver("1.2.3-rc.1+build.5");
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build_metadata, "build.5");
  EXPECT_EQ(v->to_string(), "1.2.3-rc.1+build.5");
}

}  // namespace
}  // namespace lumeto::settings
