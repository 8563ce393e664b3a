// Pre-processing of JSON text read from outside: JavaScript strings may hold lone UTF-16
// surrogates, which a strict JSON reader refuses. They become U+FFFD, as a browser's URL API
// turns them into before parsing.
#pragma once

#include <string>
#include <string_view>

namespace lumeto::json_text {

inline std::string replace_lone_surrogates(std::string_view in) {
  auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 4 > in.size()) return false;
    v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      char c = in[k];
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      v = v * 16 + d;
    }
    return true;
  };
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '\\' || i + 1 >= in.size()) {
      out += in[i++];
      continue;
    }
    unsigned v = 0;
    if (in[i + 1] != 'u' || !hex4(i + 2, v) || v < 0xD800 || v > 0xDFFF) {
      out.append(in.substr(i, 2));
      i += 2;
      continue;
    }
    unsigned low = 0;
    if (v <= 0xDBFF && i + 7 < in.size() && in[i + 6] == '\\' && in[i + 7] == 'u' &&
        hex4(i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
      out.append(in.substr(i, 12));
      i += 12;
      continue;
    }
    out += "\\uFFFD";
    i += 6;
  }
  return out;
}

}  // namespace lumeto::json_text
