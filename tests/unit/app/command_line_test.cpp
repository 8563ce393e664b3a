// The command line's options: which arguments end the process before start-up, with what.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "settings/build_config.hpp"

namespace lumeto::app {
namespace {

enum class Outcome { kStart, kHelp, kVersion, kRefused };

struct Case {
  std::vector<std::string_view> args;
  Outcome outcome;
  std::string_view refused = {};  // the option named on the refusal line
};

const Case kCases[] = {
    {{}, Outcome::kStart},
    // Positional arguments are not options: they are left to the rest of the program.
    {{"https://lumeto.es/facturas/"}, Outcome::kStart},
    {{"lumeto.es", "otra"}, Outcome::kStart},
    {{"--help"}, Outcome::kHelp},
    {{"--version"}, Outcome::kVersion},
    {{"--version", "--help"}, Outcome::kHelp},
    {{"https://lumeto.es/", "--version"}, Outcome::kVersion},
    // Everything else that starts with "-" is refused, whatever else is asked for.
    {{"-h"}, Outcome::kRefused, "-h"},
    {{"-v"}, Outcome::kRefused, "-v"},
    {{"-"}, Outcome::kRefused, "-"},
    {{"--"}, Outcome::kRefused, "--"},
    {{"--help=all"}, Outcome::kRefused, "--help=all"},
    {{"--versión"}, Outcome::kRefused, "--versión"},
    {{"--HELP"}, Outcome::kRefused, "--HELP"},
    {{"--gapplication-service"}, Outcome::kRefused, "--gapplication-service"},
    {{"--display=:1"}, Outcome::kRefused, "--display=:1"},
    {{"--version", "--bogus", "-x"}, Outcome::kRefused, "--bogus"},
    {{"--help", "-x"}, Outcome::kRefused, "-x"},
};

TEST(CommandLine, OptionsTable) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto answer = answer_options(c.args);
    switch (c.outcome) {
      case Outcome::kStart:
        EXPECT_EQ(answer, std::nullopt);
        break;
      case Outcome::kHelp:
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 0);
        EXPECT_TRUE(answer->out.starts_with("Uso: lumeto-desktop")) << answer->out;
        EXPECT_NE(answer->out.find("--version"), std::string::npos);
        EXPECT_EQ(answer->err, "");
        break;
      case Outcome::kVersion:
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 0);
        EXPECT_EQ(answer->out, "Lumeto Pro Desktop " + std::string(build::kVersion) + "\n");
        EXPECT_EQ(answer->err, "");
        break;
      case Outcome::kRefused:
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 2);
        EXPECT_EQ(answer->out, "");
        EXPECT_EQ(answer->err, "lumeto-desktop: opción no reconocida: " + std::string(c.refused) +
                                   " (lumeto-desktop --help muestra las opciones)\n");
        break;
    }
  }
}

}  // namespace
}  // namespace lumeto::app
