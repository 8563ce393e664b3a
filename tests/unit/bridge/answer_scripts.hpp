// Reads back the scripts the host evaluates in a page, so tests can check what a script does
// instead of only that there is one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumeto::bridge::testing {

inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text a JavaScript string literal stands for, or nullopt when `literal` is not exactly one
// double-quoted literal made of the escapes the host writes, or holds a character that could end
// it or the surrounding script early (a raw quote, control character, "<", U+2028 or U+2029).
inline std::optional<std::string> string_literal_value(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::string_view in = literal.substr(1, literal.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '"' || c < 0x20 || c == 0x7F || c == '<') return std::nullopt;
    if (c == 0xE2 && in.substr(i, 3) == "\xE2\x80\xA8") return std::nullopt;
    if (c == 0xE2 && in.substr(i, 3) == "\xE2\x80\xA9") return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i >= in.size()) return std::nullopt;
    switch (in[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (i + 4 >= in.size()) return std::nullopt;
        std::uint32_t cp = 0;
        for (int k = 1; k <= 4; ++k) {
          const char h = in[i + k];
          cp <<= 4;
          if (h >= '0' && h <= '9')
            cp |= static_cast<std::uint32_t>(h - '0');
          else if (h >= 'a' && h <= 'f')
            cp |= static_cast<std::uint32_t>(h - 'a' + 10);
          else
            return std::nullopt;
        }
        append_utf8(out, cp);
        i += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// `script` is one call of the page's callback `id` whose argument is `value` written as JSON:
// nothing before or after the call, and an argument that parses back to the same value.
inline ::testing::AssertionResult runs_callback(const std::string& script, std::uint32_t id,
                                                const nlohmann::json& value) {
  const std::string head = "window.__LUMETO_BRIDGE__.runCallback(" + std::to_string(id) + ", ";
  if (script.compare(0, head.size(), head) != 0 || !script.ends_with(")")) {
    return ::testing::AssertionFailure() << "not a call of callback " << id << ": " << script;
  }
  const auto argument = nlohmann::json::parse(
      script.substr(head.size(), script.size() - head.size() - 1), nullptr, false);
  if (argument.is_discarded()) {
    return ::testing::AssertionFailure() << "argument is not one JSON value: " << script;
  }
  if (argument != value) {
    return ::testing::AssertionFailure()
           << "argument " << argument.dump() << " is not " << value.dump();
  }
  return ::testing::AssertionSuccess();
}

// `script` writes exactly `text` to the page's console as an error.
inline ::testing::AssertionResult logs_console_error(const std::string& script,
                                                     std::string_view text) {
  const std::string head = "console.error(";
  if (script.compare(0, head.size(), head) != 0 || !script.ends_with(")")) {
    return ::testing::AssertionFailure() << "not a console.error call: " << script;
  }
  const auto value = string_literal_value(
      std::string_view(script).substr(head.size(), script.size() - head.size() - 1));
  if (!value) return ::testing::AssertionFailure() << "not one safe string literal: " << script;
  if (*value != text) {
    return ::testing::AssertionFailure() << "logs `" << *value << "` instead of `" << text << "`";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lumeto::bridge::testing
