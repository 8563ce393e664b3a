/*
 * Tests the split between the application's own environment overrides and the values the user
 * started it with. override_variable changes the process environment (what getenv sees) but
 * remembers the user's value from before the first override of that name. user_variable returns
 * that remembered value: nullopt if the name was unset then, or the live value for a name never
 * overridden. user_environment() builds the "NAME=value" list for launched programs from the
 * user's values, with an optional map of changes that replaces them.
 */
#include "platform/user_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace lumeto {
namespace {

// True only for an entry equal to the whole "NAME=value" text.
bool has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

// Matches on "name=" so that any value counts, but a longer name sharing the prefix does not.
bool names(const std::vector<std::string>& env, const std::string& name) {
  return std::any_of(env.begin(), env.end(),
                     [&](const std::string& e) { return e.starts_with(name + "="); });
}

// Names of its own: the overrides last for the whole test binary.
TEST(UserEnvironment, OverridesStayWithTheAppAndTheUsersValuesGoToPrograms) {
  ::setenv("LUMETO_TEST_SET", "user", 1);
  ::unsetenv("LUMETO_TEST_UNSET");
  override_variable("LUMETO_TEST_SET", "own");
  override_variable("LUMETO_TEST_UNSET", "own2");
  override_variable("LUMETO_TEST_SET", "own3");  // the user's first value is kept

  EXPECT_STREQ(std::getenv("LUMETO_TEST_SET"), "own3");
  EXPECT_STREQ(std::getenv("LUMETO_TEST_UNSET"), "own2");
  EXPECT_EQ(user_variable("LUMETO_TEST_SET"), "user");
  EXPECT_EQ(user_variable("LUMETO_TEST_UNSET"), std::nullopt);
  ::setenv("LUMETO_TEST_PLAIN", "p", 1);
  EXPECT_EQ(user_variable("LUMETO_TEST_PLAIN"), "p");

  // The user's value for a name stands in place of the override, and a name the user never had is
  // left out entirely.
  auto env = user_environment();
  EXPECT_TRUE(has(env, "LUMETO_TEST_SET=user"));
  EXPECT_FALSE(names(env, "LUMETO_TEST_UNSET"));
  EXPECT_TRUE(has(env, "LUMETO_TEST_PLAIN=p"));
  // Exactly one entry per name: the override must not appear beside the user's value.
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& e) { return e.starts_with("LUMETO_TEST_SET="); }),
            1);

  // A change for the program wins over both.
  env = user_environment({{"LUMETO_TEST_SET", "for-launcher"}, {"LUMETO_TEST_PLAIN", "q"}});
  EXPECT_TRUE(has(env, "LUMETO_TEST_SET=for-launcher"));
  EXPECT_FALSE(has(env, "LUMETO_TEST_SET=user"));
  EXPECT_TRUE(has(env, "LUMETO_TEST_PLAIN=q"));
  EXPECT_FALSE(has(env, "LUMETO_TEST_PLAIN=p"));
}

}  // namespace
}  // namespace lumeto
