// Which spelling dictionaries to ask the engine for: the languages of the user's locale, with
// Spanish (Spain) when none of them has a dictionary. Plain logic; spelling_gtk.cpp turns it on.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumeto::app {

inline constexpr std::string_view kFallbackSpelling = "es_ES";

// Dictionary names ("es_ES", "en_US") for the locale names GLib lists for the user (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG: "es_ES.UTF-8", "es_ES", "es", "C"), in order, each once. The
// encoding and modifier are dropped, "C" and "POSIX" skipped, and a bare language not listed
// with a country before becomes its usual one ("es" is "es_ES"), since dictionaries are named by
// language and country.
// At most kMaxSpellingLanguages; never empty (the fallback).
inline constexpr std::size_t kMaxSpellingLanguages = 4;
std::vector<std::string> spelling_languages(std::span<const std::string> locale_names);

}  // namespace lumeto::app
