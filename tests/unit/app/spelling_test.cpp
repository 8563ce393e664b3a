/*
 * Checks how spelling_languages turns a locale's list of names into spell-check languages: full
 * names such as es_ES or en_GB pass through in order, at most four come back, a bare code such as
 * de can yield de_DE, and es_ES is returned whenever nothing usable remains.
 */
#include "app/spelling.hpp"

#include <gtest/gtest.h>

namespace lumeto::app {
namespace {

TEST(Spelling, LanguagesOfTheLocaleWithSpanishWhenNone) {
  using V = std::vector<std::string>;
  // Each case pairs a locale's name list with the exact languages expected from it.
  struct Case {
    V locale;
    V expected;
  } const cases[] = {
      {{"es_ES.UTF-8", "es_ES", "es.UTF-8", "es", "C.UTF-8", "C"}, {"es_ES"}},
      {{"ca_ES.UTF-8@valencia", "ca_ES", "ca", "C"}, {"ca_ES"}},
      {{"en_GB.UTF-8", "en_GB", "en", "es_MX", "es", "C"}, {"en_GB", "es_MX"}},
      {{"de_DE", "fr_FR", "it_IT", "pt_PT", "nl_NL"}, {"de_DE", "fr_FR", "it_IT", "pt_PT"}},
      {{"de", "C"}, {"de_DE"}},
      {{"C.UTF-8", "C"}, {"es_ES"}},
      {{"POSIX"}, {"es_ES"}},
      {{}, {"es_ES"}},
      // Nothing that is not a locale name reaches the engine.
      {{"../../etc", "es_es", "ES_ES", "e_ES", "es_ESP", "es_E1", ""}, {"es_ES"}},
  };
  for (const auto& c : cases) {
    // The locale list is printed on failure, so a failing case can be told apart from the others
    // in the table.
    EXPECT_EQ(spelling_languages(c.locale), c.expected) << ::testing::PrintToString(c.locale);
  }
}

}  // namespace
}  // namespace lumeto::app
