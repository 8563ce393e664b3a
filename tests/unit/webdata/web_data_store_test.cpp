/*
 * Exercises the context table and the automation switch: a shared directory shares one context,
 * each store tracks its own users and schemes, and only the exact text "true" turns automation on.
 */
#include "webdata/web_data_store.hpp"

#include <gtest/gtest.h>

namespace lumeto::webdata {
namespace {

TEST(WebDataStore, OneContextPerDirectoryAndSchemesOnce) {
  WebDataStoreTable<int> table;
  int made = 0;
  std::vector<bool> first_flags;
  auto factory = [&](const std::optional<std::string>&, bool first) {
    first_flags.push_back(first);
    return ++made;
  };
  int a = table.attach(std::string("/d"), "main", factory);
  int b = table.attach(std::string("/d"), "second", factory);
  int c = table.attach(std::nullopt, "third", factory);
  EXPECT_EQ(a, b);  // same directory, same context
  EXPECT_NE(a, c);  // no directory is a key of its own
  // Only two factory calls happen: "/d" creates the first store (true), "second" reuses it without
  // a call, and the unset directory creates another store (false).
  EXPECT_EQ(first_flags, (std::vector<bool>{true, false}));

  EXPECT_TRUE(table.claim_scheme(std::string("/d"), "lumeto"));
  EXPECT_FALSE(table.claim_scheme(std::string("/d"), "lumeto"));
  // Schemes are tracked per store, so the unset-directory store claims "lumeto" afresh.
  EXPECT_TRUE(table.claim_scheme(std::nullopt, "lumeto"));

  table.detach(std::string("/d"), "main");
  auto store = table.find(std::string("/d"));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->users, (std::set<std::string>{"second"}));
  EXPECT_EQ(table.size(), 2u);  // stores stay for the rest of the run
}

TEST(WebDataStore, AutomationOnlyForExactlyTrue) {
  EXPECT_TRUE(automation_requested("true"));
  // Case, a digit, trailing whitespace and the empty string all fail the exact comparison.
  for (const char* v : {"TRUE", "1", "True", "true ", "", "yes"}) {
    EXPECT_FALSE(automation_requested(v)) << v;
  }
  EXPECT_FALSE(automation_requested(nullptr));
}

}  // namespace
}  // namespace lumeto::webdata
