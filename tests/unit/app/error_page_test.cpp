#include "app/error_page.hpp"

#include <gtest/gtest.h>

namespace lumeto::app {
namespace {

TEST(ErrorPage, SaysWhatHappenedWhenTheNextAttemptIsAndLinksBackToTheAddress) {
  struct Case {
    LoadFailure why;
    std::optional<std::string> next;
    const char* heading;
    const char* when;
  } cases[] = {
      {LoadFailure::kNoConnection, "14:32:05", "<h1>Sin conexión</h1>",
       "Próximo intento automático a las 14:32:05."},
      {LoadFailure::kNoAnswer, "09:00:00", "<h1>El servidor no responde</h1>",
       "Próximo intento automático a las 09:00:00."},
      {LoadFailure::kCertificate, std::nullopt, "<h1>Certificado no válido</h1>",
       "No se volverá a intentar automáticamente."},
  };
  for (const Case& c : cases) {
    const std::string html = error_page_html(c.why, "https://lumeto.es/dashboard/", c.next);
    EXPECT_NE(html.find(c.heading), std::string::npos) << html;
    EXPECT_NE(html.find(c.when), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"https://lumeto.es/dashboard/\">Reintentar</a>"), std::string::npos);
    // Nothing that runs or fetches: no script, no outside resource, and a policy that forbids both.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
    EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
              std::string::npos);
  }
}

TEST(ErrorPage, TheAddressCannotBreakOutOfItsAttribute) {
  const std::string html = error_page_html(
      LoadFailure::kNoAnswer, "https://lumeto.es/a\"><script>x()</script>?q='1'&b", "10:00:00");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://lumeto.es/a&quot;&gt;&lt;script&gt;x()&lt;/script&gt;"
                      "?q=&#39;1&#39;&amp;b\""),
            std::string::npos)
      << html;
}

}  // namespace
}  // namespace lumeto::app
