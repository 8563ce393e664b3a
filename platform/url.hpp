// WHATWG URL Standard parser and serialiser.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace lumeto::url {

class Url {
 public:
  // API getters, with the values the URL Standard's URL class gives.
  std::string href() const;
  std::string origin() const;    // "null" for opaque origins
  std::string protocol() const;  // scheme + ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname plus ":" port when a port is set
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  // Record accessors.
  const std::string& scheme() const;               // lower case, no ":"
  std::optional<std::string> host_record() const;  // serialised host, or none
  std::optional<std::uint16_t> port_number() const;
  bool has_opaque_path() const;
  bool is_special() const;

  // Implementation detail filled in by the parser.
  struct Record;
  explicit Url(std::shared_ptr<const Record> r) : r_(std::move(r)) {}
  const Record& record() const { return *r_; }

 private:
  std::shared_ptr<const Record> r_;
};

// Parses `input` against an optional base URL. The error is a short description of the failure.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// UTF-8 percent-decoding as the URL Standard defines it (bytes, not validated).
std::string percent_decode(std::string_view input);

}  // namespace lumeto::url
