/*
 * Turns the locale names GLib lists into dictionary names, in order and each once. dictionary_name
 * reduces one locale to "language_COUNTRY" or to an empty string. spelling_languages then drops
 * empty and repeated names, stops at kMaxSpellingLanguages, and skips a bare language whose
 * language already has a name. It returns kFallbackSpelling alone when nothing is left.
 */
#include "app/spelling.hpp"

#include <algorithm>

namespace lumeto::app {
namespace {

bool is_lower(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
bool is_upper(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string upper(std::string_view s) {
  std::string out(s);
  // Shifts only 'a'..'z' correctly; the one caller passes a language that is_lower has already
  // accepted.
  for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "es_ES.UTF-8@euro" -> "es_ES"; "es" -> "es_ES"; anything else -> "".
std::string dictionary_name(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t sep = locale.find('_');
  const std::string_view language = locale.substr(0, sep);
  // A language must be two or three lower-case ASCII letters, so "C" and "POSIX" give "" here.
  if (!is_lower(language) || language.size() < 2 || language.size() > 3) return "";
  if (sep == std::string_view::npos) return std::string(language) + "_" + upper(language);
  const std::string_view country = locale.substr(sep + 1);
  if (!is_upper(country) || country.size() != 2) return "";
  return std::string(locale);
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names) {
  std::vector<std::string> out;
  for (const std::string& locale : locale_names) {
    // Checked before each name is added, so the list never grows past the limit, even with more
    // locales left.
    if (out.size() == kMaxSpellingLanguages) break;
    std::string name = dictionary_name(locale);
    if (name.empty() || std::find(out.begin(), out.end(), name) != out.end()) continue;
    // A bare language after a name with its country ("es_MX", then "es") adds no guess.
    const bool guessed = locale.find('_') == std::string::npos;
    // Keeps the underscore, so "es_ES" gives "es_": the prefix then matches "es_MX" but not a
    // three-letter language such as "est_EE".
    const std::string language = name.substr(0, name.find('_') + 1);
    if (guessed && std::any_of(out.begin(), out.end(),
                               [&](const std::string& o) { return o.starts_with(language); })) {
      continue;
    }
    out.push_back(std::move(name));
  }
  // Reached when every locale was "C", "POSIX" or malformed, or when the span is empty.
  if (out.empty()) out.emplace_back(kFallbackSpelling);
  return out;
}

}  // namespace lumeto::app
