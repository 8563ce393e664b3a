#include "platform/glob.hpp"

#include <cstddef>

namespace lumeto::glob {
namespace {

using Kind = Pattern::Token::Kind;

char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool set_contains(const Pattern::Token& t, char c, bool case_sensitive) {
  auto in = [&](char x) {
    for (const auto& [lo, hi] : t.ranges) {
      auto ux = static_cast<unsigned char>(x);
      if (ux >= static_cast<unsigned char>(lo) && ux <= static_cast<unsigned char>(hi)) return true;
    }
    return false;
  };
  bool hit = in(c);
  if (!hit && !case_sensitive) {
    char lower = fold(c);
    char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
    hit = in(lower) || in(upper);
  }
  return hit != t.negated;
}

// Bottom-up table over (token, text position), kept as rolling rows: row[j] says whether the
// tokens from the current one onward match text[j..]. Time is tokens x length and nothing
// recurses, so long texts cannot exhaust the stack.
class Matcher {
 public:
  Matcher(const std::vector<Pattern::Token>& tokens, std::string_view text, const MatchOptions& o)
      : tokens_(tokens), text_(text), o_(o) {}

  bool run() {
    const std::size_t n = text_.size();
    std::vector<std::uint8_t> after_next(n + 1, 0);  // row of token i + 2
    std::vector<std::uint8_t> next(n + 1, 0);        // row of token i + 1
    std::vector<std::uint8_t> cur(n + 1, 0);
    next[n] = 1;  // no tokens left: only the end of the text matches
    for (std::size_t i = tokens_.size(); i-- > 0;) {
      const Pattern::Token& t = tokens_[i];
      cur[n] = 0;
      switch (t.kind) {
        case Kind::kChar:
          for (std::size_t j = 0; j < n; ++j) {
            bool same = o_.case_sensitive ? text_[j] == t.ch : fold(text_[j]) == fold(t.ch);
            cur[j] = same && next[j + 1];
          }
          break;
        case Kind::kAnyChar:
          for (std::size_t j = 0; j < n; ++j) cur[j] = may_take(j) && next[j + 1];
          break;
        case Kind::kSet:
          for (std::size_t j = 0; j < n; ++j) {
            cur[j] = may_take(j) && set_contains(t, text_[j], o_.case_sensitive) && next[j + 1];
          }
          break;
        case Kind::kAnySequence:
          cur[n] = next[n];
          for (std::size_t j = n; j-- > 0;) cur[j] = next[j] || (may_take(j) && cur[j + 1]);
          break;
        case Kind::kAnyRecursive:
          fill_recursive(i, after_next, next, cur);
          break;
      }
      after_next.swap(next);
      next.swap(cur);
    }
    return next[0] != 0;
  }

 private:
  bool at_dot_start(std::size_t j) const {
    return o_.require_literal_leading_dot && j < text_.size() && text_[j] == '.' &&
           (j == 0 || text_[j - 1] == '/');
  }
  bool may_take(std::size_t j) const {
    if (o_.require_literal_separator && text_[j] == '/') return false;
    return !at_dot_start(j);
  }

  // "**" is a whole component of the pattern (checked when compiling). Without the separator
  // rule it behaves like "*". With it, it stands for zero or more whole components: either the
  // following "/" is skipped together with it, or it runs up to some "/" of the text.
  void fill_recursive(std::size_t i, const std::vector<std::uint8_t>& after_next,
                      const std::vector<std::uint8_t>& next, std::vector<std::uint8_t>& cur) const {
    const std::size_t n = text_.size();
    if (!o_.require_literal_separator) {
      cur[n] = next[n];
      for (std::size_t j = n; j-- > 0;) cur[j] = next[j] || (!at_dot_start(j) && cur[j + 1]);
      return;
    }
    const bool at_end = i + 1 == tokens_.size();
    if (at_end) {
      cur[n] = 1;
      for (std::size_t j = n; j-- > 0;) cur[j] = !at_dot_start(j) && cur[j + 1];
      return;
    }
    // The token after "**" is the "/" that closes its component.
    std::uint8_t reach = 0;  // some "/" at or after j can be reached and matched by the rest
    cur[n] = after_next[n];
    for (std::size_t j = n; j-- > 0;) {
      if (at_dot_start(j)) {
        reach = 0;
      } else if (text_[j] == '/' && next[j]) {
        reach = 1;
      }
      cur[j] = after_next[j] || reach;
    }
  }

  const std::vector<Pattern::Token>& tokens_;
  std::string_view text_;
  const MatchOptions& o_;
};

}  // namespace

Result<Pattern> Pattern::compile(std::string_view source) {
  Pattern p;
  p.source_ = std::string(source);
  const std::size_t n = source.size();
  for (std::size_t i = 0; i < n;) {
    char c = source[i];
    Token t;
    if (c == '?') {
      t.kind = Kind::kAnyChar;
      ++i;
    } else if (c == '*') {
      std::size_t run = 0;
      while (i + run < n && source[i + run] == '*') ++run;
      if (run > 2) return error("wildcards are either regular `*` or recursive `**`");
      if (run == 2) {
        bool starts = i == 0 || source[i - 1] == '/';
        bool ends = i + 2 == n || source[i + 2] == '/';
        if (!starts || !ends) return error("recursive wildcards must form a single path component");
        t.kind = Kind::kAnyRecursive;
      } else {
        t.kind = Kind::kAnySequence;
      }
      i += run;
    } else if (c == '[') {
      std::size_t j = i + 1;
      t.kind = Kind::kSet;
      if (j < n && (source[j] == '!' || source[j] == '^')) {
        t.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < n) {
        if (source[j] == ']' && !first) {
          closed = true;
          break;
        }
        char lo = source[j];
        if (j + 2 < n && source[j + 1] == '-' && source[j + 2] != ']') {
          char hi = source[j + 2];
          if (static_cast<unsigned char>(hi) < static_cast<unsigned char>(lo)) {
            return error("invalid range pattern");
          }
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
        first = false;
      }
      if (!closed) return error("invalid range pattern");
      i = j + 1;
    } else {
      t.ch = c;
      ++i;
    }
    p.tokens_.push_back(std::move(t));
  }
  return p;
}

bool Pattern::matches(std::string_view text, const MatchOptions& options) const {
  Matcher m(tokens_, text, options);
  return m.run();
}

bool matches(std::string_view pattern, std::string_view text, const MatchOptions& options) {
  auto p = Pattern::compile(pattern);
  return p.ok() && p->matches(text, options);
}

}  // namespace lumeto::glob
