/*
 * Tests the glob matcher with a table of pattern, text, options and expected result, using
 * compiled Pattern objects. It also covers invalid patterns and very long texts, checked through
 * the free matches function. Default options match case-sensitively and let * and ? cross '/'. The
 * path options stop wildcards at '/' and keep a leading dot from being matched by a wildcard or a
 * bracket.
 */
#include "platform/glob.hpp"

#include <gtest/gtest.h>

namespace lumeto::glob {
namespace {

// One table row: the pattern, the text, the options and whether they should match.
struct Case {
  const char* pattern;
  const char* text;
  MatchOptions options;
  bool expected;
};

// Case-sensitive matching, where '/' and '.' are treated like any other character, as the a?b and
// Main rows show.
constexpr MatchOptions kDefault{};
constexpr MatchOptions kPath{false, true, true};  // case-insensitive, literal "/", literal dot
// Like kPath, except that a leading dot can be matched by a wildcard, as the .hidden rows show.
constexpr MatchOptions kPathDots{false, true, false};

TEST(Glob, MatchesTable) {
  // A ']' right after '[' is taken literally. In path mode * stays within one component, while **
  // spans any number of whole components, none included, but never a component that starts with a
  // dot.
  const Case cases[] = {
      {"main", "main", kDefault, true},
      {"main", "Main", kDefault, false},
      {"main", "main2", kDefault, false},
      {"*", "", kDefault, true},
      {"*", "anything/at/all", kDefault, true},
      {"ma?n", "main", kDefault, true},
      {"ma?n", "man", kDefault, false},
      {"[mn]ain", "nain", kDefault, true},
      {"[!m]ain", "main", kDefault, false},
      {"[a-c]x", "bx", kDefault, true},
      {"[a-c]x", "dx", kDefault, false},
      {"[]]", "]", kDefault, true},
      {"https://*", "https://example.com/a/b", kDefault, true},
      {"mailto:*", "mailto:a@b.es", kDefault, true},
      {"mailto:*", "tel:123", kDefault, false},
      {"*a*b*c*", "xxaxxbxxcxx", kDefault, true},
      {"*a*b*c*", "xxaxxcxxbxx", kDefault, false},
      // Path rules.
      {"/home/*", "/home/user/file", kPath, false},
      {"/home/*", "/home/file", kPath, true},
      {"/HOME/*", "/home/File", kPath, true},
      {"/home/*", "/home/.hidden", kPath, false},
      {"/home/*", "/home/.hidden", kPathDots, true},
      {"/home/?hidden", "/home/.hidden", kPath, false},
      {"/home/[.]hidden", "/home/.hidden", kPath, false},
      {"/home/.*", "/home/.hidden", kPath, true},
      {"/home/**", "/home/a/b/c", kPath, true},
      {"/home/**/c", "/home/a/b/c", kPath, true},
      {"/home/**/c", "/home/c", kPath, true},
      {"/home/**/c", "/home/.a/c", kPath, false},
      {"/home/**/c", "/home/a/c/d", kPath, false},
      {"**/x", "x", kPath, true},
      {"a?b", "a/b", kPath, false},
      {"a?b", "a/b", kDefault, true},
  };
  for (const auto& c : cases) {
    auto p = Pattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p->matches(c.text, c.options), c.expected) << c.pattern << " vs " << c.text;
  }
}

TEST(Glob, RejectsInvalidPatterns) {
  // Rejected patterns: unclosed brackets, a run of three stars, ** that is not a whole path
  // component, and a reversed range.
  for (const char* bad : {"[abc", "a***", "a**b", "x/**y", "[z-a]", "["}) {
    EXPECT_FALSE(Pattern::compile(bad).ok()) << bad;
    EXPECT_FALSE(matches(bad, "anything")) << bad;
  }
}

// Right answers on texts far longer than any stack could recurse through (the sanitizer build
// fails loudly on exhaustion). What the matching costs is measured in bench/glob_bench.cpp.
TEST(Glob, LongTextsMatchWithoutRecursion) {
  // 200000 characters, far more than a matcher that recursed once per character could handle.
  std::string text(200000, 'a');
  // The text holds no 'b', so every placement of the five a's has to be ruled out.
  EXPECT_FALSE(matches("*a*a*a*a*a*b", text));
  EXPECT_TRUE(matches("https://*", "https://" + text));
}

}  // namespace
}  // namespace lumeto::glob
