// Environment variables the app changes for its own processes, with the values the user gave.
// What is reported as the user's own, and what programs started on the user's behalf see, stays
// the user's; the app's own processes (GLib, GTK, the web engine and its web processes) see the
// changed value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumeto {

// Remembers the user's value of `name` (unset included) and sets `value` in the process
// environment. Call only first thing in main, before any thread starts and before anything reads
// `name`: the table is read without a lock afterwards. A second call for one name keeps the
// user's first value.
void override_variable(const char* name, const std::string& value);

// The user's value of `name`: the one before override_variable(), else the process environment's.
std::optional<std::string> user_variable(const char* name);

// The process environment as "NAME=value" strings with the user's values back in place, then
// `changes` applied: for programs started on the user's behalf.
std::vector<std::string> user_environment(
    const std::vector<std::pair<std::string, std::string>>& changes = {});

}  // namespace lumeto
