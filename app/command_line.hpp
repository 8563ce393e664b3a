// The command line's options, read before anything else happens: `--help` and `--version`
// answer and end the process; any other argument that starts with "-" is refused. Arguments
// that do not start with "-" are not options and are left to the rest of the program.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumeto::app {

// What the process prints and its exit status, when the options end it before start-up.
struct OptionsAnswer {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error (one line)
  bool operator==(const OptionsAnswer&) const = default;
};

// `args` without the program name. Empty: start the app.
std::optional<OptionsAnswer> answer_options(std::span<const std::string_view> args);

// The same over main's arguments; prints the answer and gives its status, or nullopt.
std::optional<int> handle_options(int argc, char** argv);

}  // namespace lumeto::app
