// The URL parser's state machine, the serialiser and the URL API getters.
#include "platform/url.hpp"

#include <array>

#include "platform/ascii.hpp"
#include "platform/url_internal.hpp"

namespace lumeto::url {

using detail::append_encoded;
using detail::EncodeSet;

namespace {

// Decoded code points are never negative, so -1 cannot collide with input.
constexpr long kEof = -1;

struct SchemePort {
  std::string_view scheme;
  int port;  // -1: special without a default port
};
// A port equal to the scheme's entry here is dropped when parsed (see the port state); -1 never
// equals a parsed port.
constexpr std::array<SchemePort, 6> kSpecialSchemes = {
    {{"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

const SchemePort* special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.scheme == scheme) return &s;
  }
  return nullptr;
}

bool is_alpha(long c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(long c) {
  return c >= '0' && c <= '9';
}

// Accepts "C:" and "C|"; the normalized form below accepts only the colon.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Whether the code points from `i` on start with a drive letter that ends there or before a
// separator.
bool starts_with_drive_letter(const std::u32string& in, std::size_t i) {
  // Example: "c|/x" at i matches, because the third code point is '/'; "c:x" does not, because 'x'
  // follows.
  if (i + 2 > in.size()) return false;
  if (!is_alpha(in[i]) || (in[i + 1] != ':' && in[i + 1] != '|')) return false;
  if (i + 2 == in.size()) return true;
  char32_t c = in[i + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ieq(std::string_view a, std::string_view b) {
  return equals_ignoring_ascii_case(a, b);
}
// The comparison ignores case, so "%2E" counts too.
bool is_single_dot(std::string_view s) {
  return s == "." || ieq(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

void shorten_path(Url::Record& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

std::string to_utf8(const std::u32string& s) {
  std::string out;
  // The number of code points is a lower bound on the UTF-8 size.
  out.reserve(s.size());
  for (char32_t c : s) detail::append_utf8(out, c);
  return out;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

void copy_authority(Url::Record& url, const Url::Record& base) {
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.port = base.port;
}

// Removes trailing spaces of an opaque path when a query or fragment follows it, so that the
// serialised form parses back to the same URL.
void strip_opaque_trailing_spaces(Url::Record& url) {
  while (!url.opaque.empty() && url.opaque.back() == ' ') url.opaque.pop_back();
}

}  // namespace

// Builds a Record in one pass over code points, in a state machine. A state may step p back to
// re-read the current code point in its successor state, or reset it to -1 to restart from the
// beginning. Each failure returns an error string, and the result wraps the record in a Url.
Result<Url> parse(std::string_view raw, const Url* base_url) {
  const Url::Record* base = base_url ? &base_url->record() : nullptr;

  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string cleaned;
  cleaned.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') cleaned += raw[i];
  }
  // Decoding first makes each step of the loop one code point, and p an index into `in`.
  const std::u32string in = detail::decode_utf8(cleaned);
  const long n = static_cast<long>(in.size());

  auto rec = std::make_shared<Url::Record>();
  Url::Record& url = *rec;
  State state = State::kSchemeStart;
  std::u32string buffer;
  std::string segment;  // the path state's buffer, already percent-encoded
  // Authority state: whether an '@' has been consumed and whether a ':' already switched from
  // username to password. Host state: whether we are inside an IPv6 bracket.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;

  auto fail = [](const char* why) { return lumeto::error(why); };

  // The loop has no condition of its own. It ends at the check at its bottom, after a state has
  // seen kEof at p == n.
  for (long p = 0;; ++p) {
    const long c = p >= 0 && p < n ? static_cast<long>(in[p]) : kEof;
    // Looks only at the code point after the current one.
    auto remaining_starts = [&](char ch) {
      return p + 1 < n && in[p + 1] == static_cast<char32_t>(ch);
    };
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer += static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      // On ':', the buffer becomes the scheme. Any other non-scheme code point means there was no
      // scheme, and parsing restarts from the first code point.
      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          special = special_scheme(url.scheme) != nullptr;
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts('/')) {
            state = State::kPathOrAuthority;
            // Skips the first '/', so the next state sees the second one.
            ++p;
          } else {
            // Anything else after a non-special scheme, as in "mailto:x", is an opaque path.
            url.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // -1 is incremented to 0 by the loop, so the no-scheme state sees the whole input again.
          p = -1;
        }
        break;

      case State::kNoScheme:
        // Without a base, relative input fails. Against an opaque-path base, only a fragment
        // works: "#x" against "mailto:a" gives "mailto:a#x".
        if (!base || (base->opaque_path && c != '#')) return fail("relative address without base");
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = special_scheme(url.scheme) != nullptr;
          url.opaque_path = true;
          url.opaque = base->opaque;
          url.query = base->query;
          url.fragment = "";
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme = base->scheme;
        special = special_scheme(url.scheme) != nullptr;
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(url, *base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path segment drops the base's query and its last segment, as in "c" against
            // "/a/b" giving "/a/c".
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority(url, *base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // On a second '@', the three code points "%40" are put ahead of the buffered text before
          // it passes through append_encoded, so the earlier '@' stays in the credentials rather
          // than acting as a separator.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            // Only the first ':' across all credentials switches to the password; later colons are
            // encoded into it.
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, cp,
                           EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("credentials without host");
          p -= static_cast<long>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char32_t>(c);
        }
        break;

      case State::kHost:
        // Colons inside brackets, as in "[::1]:8080", belong to the IPv6 host and do not start the
        // port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          auto host = detail::parse_host(to_utf8(buffer), !special);
          if (!host) return fail("invalid host");
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail("missing host");
          if (buffer.empty()) {
            url.host = "";
          } else {
            auto host = detail::parse_host(to_utf8(buffer), !special);
            if (!host) return fail("invalid host");
            url.host = std::move(*host);
          }
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char32_t>(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char32_t>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            long port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + static_cast<long>(d - '0');
              // Checking after each digit keeps `port` small. "65536" fails on its last digit,
              // while "0080" parses to 80, and for http that equals the default, so no port is
              // stored.
              if (port > 65535) return fail("port out of range");
            }
            const SchemePort* sp = special_scheme(url.scheme);
            if (sp && sp->port == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          // Any other code point, as in "h:8a", fails the whole parse.
          return fail("invalid port");
        }
        break;

      case State::kFile:
        url.scheme = "file";
        special = true;
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_drive_letter(in, static_cast<std::size_t>(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_drive_letter(in, static_cast<std::size_t>(p)) && !base->path.empty() &&
                is_normalized_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          std::string host_text = to_utf8(buffer);
          if (is_drive_letter(host_text)) {
            // A drive letter here belongs to the path: the path state takes it over.
            segment = host_text;
            buffer.clear();
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            auto host = detail::parse_host(host_text, false);
            if (!host) return fail("invalid host");
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char32_t>(c);
        }
        break;

      case State::kPathStart:
        // Special URLs always enter the path state, and one leading slash or backslash is consumed
        // as the separator.
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        // '?', '#' and kEof end the last segment, so ".." or "." there adds an empty segment and
        // the path ends in '/'. "/a/b/../c" gives [a, c], "/a/.." gives "/", and "/a/." gives
        // "/a/".
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(segment)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(segment)) {
            // Only the first segment of a file path is normalized, so "|" becomes ":" there.
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(segment)) {
              segment[1] = ':';
            }
            url.path.push_back(segment);
          }
          segment.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          append_encoded(segment, static_cast<char32_t>(c), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          strip_opaque_trailing_spaces(url);
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          strip_opaque_trailing_spaces(url);
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Opaque paths only encode the C0 control set; slashes and dots stay as written.
          append_encoded(url.opaque, static_cast<char32_t>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Special schemes use a different encode set for the query than other schemes.
          append_encoded(*url.query, static_cast<char32_t>(c),
                         special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof)
          append_encoded(*url.fragment, static_cast<char32_t>(c), EncodeSet::kFragment);
        break;
    }
    // When a state steps back on kEof, p drops to n-1 and this check lets the next state see kEof
    // too.
    if (p >= n) break;
  }
  return Url(std::move(rec));
}

// ---- Getters -------------------------------------------------------------------------------

std::string Url::href() const {
  std::string out = r_->scheme;
  out += ':';
  if (r_->host) {
    out += "//";
    // When the username is empty but a password is not, the output is ":password@".
    if (!r_->username.empty() || !r_->password.empty()) {
      out += r_->username;
      if (!r_->password.empty()) {
        out += ':';
        out += r_->password;
      }
      out += '@';
    }
    out += *r_->host;
    if (r_->port) {
      out += ':';
      out += std::to_string(*r_->port);
    }
  } else if (!r_->opaque_path && r_->path.size() > 1 && r_->path[0].empty()) {
    out += "/.";  // keeps an empty first segment from reading as an authority
  }
  out += pathname();
  if (r_->query) {
    out += '?';
    out += *r_->query;
  }
  if (r_->fragment) {
    out += '#';
    out += *r_->fragment;
  }
  return out;
}

std::string Url::origin() const {
  const std::string& s = r_->scheme;
  if (s == "blob") {
    if (!r_->opaque_path && r_->path.empty()) return "null";
    auto inner = parse(pathname());
    if (inner.ok() && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    std::string out = s + "://" + r_->host.value_or("");
    if (r_->port) {
      out += ':';
      out += std::to_string(*r_->port);
    }
    return out;
  }
  // Every other scheme, file included, gives "null".
  return "null";
}

std::string Url::protocol() const {
  return r_->scheme + ":";
}
std::string Url::username() const {
  return r_->username;
}
std::string Url::password() const {
  return r_->password;
}

std::string Url::host() const {
  if (!r_->host) return "";
  // The port is stored only when it differs from the scheme's default, so host() shows exactly
  // what href() does.
  if (!r_->port) return *r_->host;
  return *r_->host + ":" + std::to_string(*r_->port);
}

std::string Url::hostname() const {
  return r_->host.value_or("");
}
std::string Url::port() const {
  return r_->port ? std::to_string(*r_->port) : "";
}

std::string Url::pathname() const {
  // The opaque text is returned as stored, with no leading '/'.
  if (r_->opaque_path) return r_->opaque;
  std::string out;
  for (const auto& seg : r_->path) {
    out += '/';
    out += seg;
  }
  return out;
}

std::string Url::search() const {
  if (!r_->query || r_->query->empty()) return "";
  return "?" + *r_->query;
}

std::string Url::hash() const {
  // An empty fragment gives "", mirroring search().
  if (!r_->fragment || r_->fragment->empty()) return "";
  return "#" + *r_->fragment;
}

const std::string& Url::scheme() const {
  return r_->scheme;
}
std::optional<std::string> Url::host_record() const {
  return r_->host;
}
std::optional<std::uint16_t> Url::port_number() const {
  return r_->port;
}
bool Url::has_opaque_path() const {
  return r_->opaque_path;
}
bool Url::is_special() const {
  // This is recomputed from the scheme rather than from the parser's `special` flag, which is not
  // stored.
  return special_scheme(r_->scheme) != nullptr;
}

}  // namespace lumeto::url
