// Shell-style glob patterns: "*", "?", "**" path components and bracketed sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::glob {

struct MatchOptions {
  // Compare letters without regard to ASCII case.
  bool case_sensitive = true;
  // "*", "?" and bracket sets never match "/"; only a "**" component crosses directories.
  bool require_literal_separator = false;
  // No wildcard or set matches a "." at the start of the text or right after a "/".
  bool require_literal_leading_dot = false;
};

class Pattern {
 public:
  // Compiles `source`. Errors: an unclosed "[", an empty or reversed range, or a "**" that is
  // not a whole path component.
  static Result<Pattern> compile(std::string_view source);

  // Whole-text match.
  bool matches(std::string_view text, const MatchOptions& options = {}) const;

  const std::string& source() const { return source_; }

  struct Token {
    enum class Kind : std::uint8_t { kChar, kAnyChar, kAnySequence, kAnyRecursive, kSet };
    Kind kind = Kind::kChar;
    char ch = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;  // kSet: inclusive byte ranges
  };

 private:
  std::string source_;
  std::vector<Token> tokens_;
};

// Compiles and matches in one step; an invalid pattern matches nothing.
bool matches(std::string_view pattern, std::string_view text, const MatchOptions& options = {});

}  // namespace lumeto::glob
