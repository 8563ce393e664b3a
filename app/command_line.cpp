/*
 * Decides from the arguments after the program name whether the process ends before start-up, and
 * what it then prints. answer_options scans the arguments once, sets flags for help and version,
 * and builds an OptionsAnswer. handle_options turns argv into views, calls answer_options, prints
 * both strings and returns the status as the exit code.
 */
#include "app/command_line.hpp"

#include <cstdio>
#include <vector>

#include "settings/build_config.hpp"

namespace lumeto::app {
namespace {

constexpr std::string_view kHelp =
    "Uso: lumeto-desktop [OPCIÓN]\n"
    "Abre el panel de Lumeto Pro en una ventana propia.\n"
    "\n"
    "  --help     muestra esta ayuda y termina\n"
    "  --version  muestra la versión y termina\n";

}  // namespace

std::optional<OptionsAnswer> answer_options(std::span<const std::string_view> args) {
  bool help = false;
  bool version = false;
  for (std::string_view arg : args) {
    // Empty arguments and those without a leading '-' are skipped, so "x --version" still prints
    // the version.
    if (arg.empty() || arg.front() != '-') continue;
    if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      // The first unknown option decides, whatever else is asked for: nothing starts.
      std::string line = "lumeto-desktop: opción no reconocida: ";
      line.append(arg);
      line.append(" (lumeto-desktop --help muestra las opciones)\n");
      return OptionsAnswer{2, {}, std::move(line)};
    }
  }
  // Help wins when both are given: "--version --help" prints only the help text, with status 0.
  if (help) return OptionsAnswer{0, std::string(kHelp), {}};
  if (version) {
    std::string line = "Lumeto Pro Desktop ";
    line.append(build::kVersion);
    line.push_back('\n');
    return OptionsAnswer{0, std::move(line), {}};
  }
  return std::nullopt;
}

std::optional<int> handle_options(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto answer = answer_options(args);
  if (!answer) return std::nullopt;
  std::fputs(answer->out.c_str(), stdout);
  std::fputs(answer->err.c_str(), stderr);
  std::fflush(stdout);
  return answer->status;
}

}  // namespace lumeto::app
