// Host parsing for the URL parser: domains (through ICU's UTS #46), IPv4, IPv6 and opaque hosts,
// plus the percent-encoding and UTF-8 helpers the parser shares. ICU is loaded at run time (see
// icu_loader.hpp); its header gives only the types and constants, which are stable across versions.
#include <dlfcn.h>
#include <link.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/ascii.hpp"
#include "platform/icu_loader.hpp"
#include "platform/log.hpp"
#include "platform/url_internal.hpp"

namespace lumeto::url {
namespace detail {
namespace {

// Upper-case hex digits, indexed by a nibble, for the "%XX" escapes that append_encoded writes.
constexpr char kHex[] = "0123456789ABCDEF";

// Bytes below 0x20 or above 0x7E are in every set, so only printable ASCII is checked per set.
// Path extends the query list, userinfo extends path, and '[' to ']' covers '[', '\\' and ']'.
bool in_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::kQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::kSpecialQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
    case EncodeSet::kPath:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' ||
             b == '`' || b == '{' || b == '}';
    case EncodeSet::kUserinfo:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' ||
             b == '`' || b == '{' || b == '}' || b == '/' || b == ':' || b == ';' || b == '=' ||
             b == '@' || (b >= '[' && b <= ']') || b == '|';
  }
  return true;
}

// Returns -1 for a non-hex character, which callers test with >= 0. parse_ipv4_number also
// compares the result against its radix, so 'a' to 'f' fail in octal and decimal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Opaque hosts are checked against this list alone, so '%' passes and escapes already in the input
// survive.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also reject every C0 control, '%' and DEL; this runs on the ASCII result of
// domain_to_ascii.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser. Values beyond 2^32 saturate: they fail later in any case.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part is not a number, e.g. the middle of "1..2".
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1F" gives 31 and "017" gives 15. A lone "0" stays decimal
  // because of the size check.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // A bare prefix such as "0x" counts as zero.
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * radix + d;
    // Capping at 2^33 keeps value*16 within 64 bits while still exceeding every limit parse_ipv4
    // applies, so a long number is rejected rather than wrapped.
    if (value > (1ull << 33)) value = 1ull << 33;
  }
  return value;
}

// Always returns at least one part: "" gives [""] and "a..b." gives ["a", "", "b", ""], so callers
// can use back() unchecked.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  // Yields -1 past the end, so lookaheads never index beyond the input.
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  // A leading colon must start "::". Here compress records 1, the piece index where the zero run
  // will go.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    // A second "::" fails. The colon skipped here is the second of a pair, the first having ended
    // the previous piece.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read; a fifth stays at p, reaches the final else branch and
    // fails.
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    // A dot means the digits just read begin an embedded IPv4 address, so p rewinds to re-read
    // them as decimal. It needs two free pieces, hence piece_index at most 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A colon ending the input, as in "1:", fails; "1::" goes through the compress branch
      // instead.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after compress to the end, leaving zeros between. "1::2" parses as [1,2] with
  // compress 1, and one swap moves 2 to index 7, giving 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// Starting best_len at 1 compresses only runs of two or more, and the strict > keeps the first of
// equal runs: 1:0:0:2:0:0:0:3 becomes "[1:0:0:2::3]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The previous piece already appended ':', so one more completes "::"; only at index 0 are
      // both needed.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    // Lower-case hex without leading zeros; buf fits four digits plus the terminator.
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The two ICU functions the host parser calls, resolved once.
struct Idna {
  using NameToAscii = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                  UErrorCode*);
  // Stays null when ICU or its UTS #46 functions are missing, and domain_to_ascii then rejects any
  // domain that needs ICU.
  const UIDNA* uts46 = nullptr;
  NameToAscii name_to_ascii = nullptr;
};

const Idna& idna() {
  // The static initialiser runs this once, so the lookup and any warning happen at most once per
  // process.
  static const Idna loaded = [] {
    Idna out;
    const icu::Common* lib = icu::common();
    if (lib == nullptr) {
      log::warning(
          "no ICU common library (libicuuc.so.N) found: internationalised domain names "
          "will not parse");
      return out;
    }
    using Open = UIDNA* (*)(uint32_t, UErrorCode*);
    auto open = reinterpret_cast<Open>(icu::function(*lib, "uidna_openUTS46"));
    auto to_ascii =
        reinterpret_cast<Idna::NameToAscii>(icu::function(*lib, "uidna_nameToASCII_UTF8"));
    if (open == nullptr || to_ascii == nullptr) {
      log::warning("ICU at " + lib->path + " lacks the UTS #46 functions");
      return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                    &status);
    // On failure the empty Idna is cached, so ICU is not tried again.
    if (U_FAILURE(status) || p == nullptr) return out;
    out.uts46 = p;
    out.name_to_ascii = to_ascii;
    log::debug("IDNA through ICU " + std::to_string(lib->major) + " at " + lib->path);
    return out;
  }();
  return loaded;
}

}  // namespace

// ASCII goes through in_set, while any other code point has every UTF-8 byte escaped, e.g. U+00E9
// becomes "%C3%A9".
void append_encoded(std::string& out, char32_t cp, EncodeSet set) {
  if (cp < 0x80) {
    unsigned char b = static_cast<unsigned char>(cp);
    if (in_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
    return;
  }
  std::string bytes;
  append_utf8(bytes, cp);
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must be at most 255.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t count = numbers.size();
  // The last number fills the remaining bytes. With count 3, "192.168.1" needs it below 2^16 and
  // yields 192.168.0.1. Saturated values always fail here or above.
  if (numbers.back() >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // The first number lands in bits 24..31: "0x7f.1" gives 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::string> parse_ipv6_serialized(std::string_view input) {
  auto a = parse_ipv6(input);
  if (!a) return std::nullopt;
  return serialize_ipv6(*a);
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  bool has_ace = false;
  // The "xn" match ignores case but the hyphens must be literal; any such ACE label forces ICU
  // validation.
  if (ascii) {
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
          label[2] == '-' && label[3] == '-') {
        has_ace = true;
      }
    }
  }
  // Pure ASCII without ACE labels is only lower-cased.
  if (ascii && !has_ace) {
    result.reserve(domain.size());
    for (char c : domain) result += ascii_lower(c);
  } else {
    const Idna& icu = idna();
    // The size cap keeps domain.size()*4+64 and the int32_t casts in range.
    if (icu.uts46 == nullptr || domain.size() > 0x7FFFFFF) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    std::string buf(domain.size() * 4 + 64, '\0');
    int32_t len = icu.name_to_ascii(icu.uts46, domain.data(), static_cast<int32_t>(domain.size()),
                                    buf.data(), static_cast<int32_t>(buf.size()), &info, &status);
    // ICU reports the needed length in len. The retry gets len+1 bytes, with status and info
    // reset, since ICU calls do nothing on a failing status.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buf.assign(static_cast<std::size_t>(len) + 1, '\0');
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      len = icu.name_to_ascii(icu.uts46, domain.data(), static_cast<int32_t>(domain.size()),
                              buf.data(), static_cast<int32_t>(buf.size()), &info, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Hyphen placement and DNS lengths are not checked for URLs.
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Any other error bit, such as a bidi error, rejects the domain even when status succeeded.
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    result.assign(buf.data(), static_cast<std::size_t>(len));
  }
  // Both paths end here: an empty result fails, as does any forbidden domain byte.
  if (result.empty()) return std::nullopt;
  for (unsigned char c : result) {
    if (is_forbidden_domain(c)) return std::nullopt;
  }
  return result;
}

std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    // "[" alone or a missing "]" fails. serialize_ipv6 adds the stripped brackets back.
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parse_ipv6_serialized(input.substr(1, input.size() - 2));
  }
  if (not_special) {
    std::string out;
    for (unsigned char c : input) {
      if (is_forbidden_host(c)) return std::nullopt;
    }
    // Only controls and non-ASCII are escaped, so "a%20b" stays as is.
    for (char32_t cp : decode_utf8(input)) append_encoded(out, cp, EncodeSet::kC0Control);
    return out;
  }
  // Decoding comes before IDNA, so "ex%61mple.com" becomes "example.com". The bytes then pass
  // through decode_utf8 and append_utf8 before reaching ICU.
  std::string decoded_bytes = percent_decode(input);
  std::string domain;
  for (char32_t cp : decode_utf8(decoded_bytes)) append_utf8(domain, cp);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return serialize_ipv4(*v4);
  }
  return ascii;
}

}  // namespace detail

// A '%' not followed by two hex digits is copied literally, e.g. "%4" or "%zz". The output is raw
// bytes: "%C3%A9" yields two bytes.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && detail::hex_value(input[i + 1]) >= 0 &&
        detail::hex_value(input[i + 2]) >= 0) {
      out +=
          static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace lumeto::url

namespace lumeto::icu {

// Returns 0 for non-matching names: "/usr/lib/libicuuc.so.74.2" gives 74, while "libicuuc.so.74a",
// "libicuuc.so." or five digits give 0.
int soname_major(std::string_view path) {
  constexpr std::string_view kStem = "libicuuc.so.";
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.substr(0, kStem.size()) != kStem) return 0;
  name.remove_prefix(kStem.size());
  int major = 0;
  std::size_t digits = 0;
  while (digits < name.size() && digits < 4 && name[digits] >= '0' && name[digits] <= '9') {
    major = major * 10 + (name[digits] - '0');
    ++digits;
  }
  if (digits == 0 || (digits < name.size() && name[digits] != '.')) return 0;
  return major;
}

namespace {

// The first ICU common library among the objects the process has loaded: its path, or empty.
std::string loaded_common_path() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // Returning 1 stops dl_iterate_phdr at the first match. The capture-less lambda converts
        // to the C callback, with the string passed through data.
        if (info->dlpi_name == nullptr || soname_major(info->dlpi_name) == 0) return 0;
        *static_cast<std::string*>(data) = info->dlpi_name;
        return 1;
      },
      &found);
  return found;
}

Common* load() {
  auto lib = std::make_unique<Common>();
  // If this dlopen fails, handle stays null and the versioned search below still runs.
  if (std::string path = loaded_common_path(); !path.empty()) {
    // Already mapped: RTLD_NOLOAD only takes a reference, it cannot bring in another copy.
    lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    lib->major = soname_major(path);
    lib->path = std::move(path);
  }
  // Tries majors from newest to oldest and stops at the first that opens. The path comes from the
  // link map when dlinfo succeeds, else from the soname.
  for (int major = kNewestMajor; lib->handle == nullptr && major >= kOldestMajor; --major) {
    const std::string soname = "libicuuc.so." + std::to_string(major);
    lib->handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib->handle != nullptr) {
      lib->major = major;
      link_map* map = nullptr;
      lib->path = dlinfo(lib->handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr
                      ? std::string(map->l_name)
                      : soname;
    }
  }
  if (lib->handle == nullptr) return nullptr;
  // common() keeps this pointer in a static for the life of the process.
  return lib.release();
}

}  // namespace

const Common* common() {
  // The result, null included, is computed once, so a missing library is never searched for again.
  static const Common* lib = load();
  return lib;
}

// Tries the "_<major>" suffixed name, as symbol-renaming ICU builds export (e.g.
// uidna_openUTS46_74), then the plain name.
void* function(const Common& lib, const char* name) {
  const std::string versioned = std::string(name) + "_" + std::to_string(lib.major);
  if (void* f = dlsym(lib.handle, versioned.c_str())) return f;
  return dlsym(lib.handle, name);
}

}  // namespace lumeto::icu
