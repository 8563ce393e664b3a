/*
 * Builds the HTML text of the page shown in place of a failed load. wording maps each LoadFailure
 * to a heading and an explanation. error_page_html appends them after a fixed head that carries a
 * content security policy and an inline style. It then adds a line about the next automatic retry
 * and a retry link whose target is the failed address. Both strings from the caller pass through
 * html_escape before they are inserted; the fixed wordings go in as they are.
 */
#include "app/error_page.hpp"

namespace lumeto::app {
namespace {

struct Wording {
  std::string_view heading;
  std::string_view explanation;
};

constexpr Wording wording(LoadFailure why) {
  switch (why) {
    case LoadFailure::kNoConnection:
      return {"Sin conexión",
              "No se ha podido conectar con Lumeto. Comprueba que el equipo tiene conexión a "
              "internet."};
    case LoadFailure::kNoAnswer:
      return {"El servidor no responde",
              "Lumeto no ha respondido como debía. Suele ser un problema pasajero."};
    case LoadFailure::kCertificate:
      return {"Certificado no válido",
              "El certificado del servidor no es válido, así que la conexión no es segura. Por tu "
              "seguridad, la página no se ha abierto."};
  }
  // Reached only for a value outside the three listed enumerators; the page then has an empty
  // heading and an empty explanation.
  return {};
}

// No script may run and nothing may be fetched: the page is only text, a style and a link.
constexpr std::string_view kHead =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">"
    "<meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Lumeto Pro Desktop</title><style>"
    "html{font:16px/1.5 system-ui,sans-serif;color:#1d2430;background:#f4f6f9}"
    "main{max-width:32em;margin:18vh auto 0;padding:0 1.5em}"
    "h1{font-size:1.6em;margin:0 0 .5em}"
    "p{margin:0 0 1em}"
    ".next{color:#5a6473}"
    "a.boton{display:inline-block;margin-top:.5em;padding:.55em 1.4em;border-radius:6px;"
    "background:#1f5fd1;color:#fff;text-decoration:none;font-weight:600}"
    "a.boton:focus{outline:3px solid #9bbcf5}"
    "@media (prefers-color-scheme:dark){html{color:#e7eaf0;background:#171b22}"
    ".next{color:#a4adbb}}"
    "</style></head><body><main>";

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  // The input's size is only a lower bound, since each escaped character grows: "a<b" becomes
  // "a&lt;b".
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string error_page_html(LoadFailure why, std::string_view address,
                            const std::optional<std::string>& next_attempt) {
  const Wording w = wording(why);
  std::string html(kHead);
  html += "<h1>";
  html += w.heading;
  html += "</h1><p>";
  html += w.explanation;
  html += "</p><p class=\"next\">";
  if (next_attempt) {
    html += "Próximo intento automático a las " + html_escape(*next_attempt) + ".";
  } else {
    html += "No se volverá a intentar automáticamente.";
  }
  // Escaping the address stops a quote inside it from ending the href attribute. An "&" in a query
  // becomes "&amp;", which the browser reads back as "&".
  html += "</p><a class=\"boton\" id=\"reintentar\" href=\"" + html_escape(address) +
          "\">Reintentar</a></main></body></html>";
  return html;
}

}  // namespace lumeto::app
