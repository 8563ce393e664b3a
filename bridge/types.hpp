// Records that travel between the page-side bridge, the dispatcher and the plugins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumeto::bridge {

using Bytes = std::vector<std::uint8_t>;

// Header names compared case-insensitively by the code that reads them; stored as received.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// The arguments of a command: a JSON value, or raw bytes.
using Body = std::variant<nlohmann::json, Bytes>;

struct BridgeRequest {
  std::string command;  // e.g. "plugin:app|version"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string page_url;  // serialised URL of the requesting page
  Body body = nlohmann::json::object();
  HeaderMap headers;
  std::string invoke_key;
};

struct BridgeResponse {
  enum class Kind { kJson, kBytes, kError };
  Kind kind = Kind::kJson;
  std::string json;      // kJson: JSON text
  Bytes bytes;           // kBytes
  nlohmann::json error;  // kError: the failure value (usually a JSON string)

  static BridgeResponse ok_json(std::string text) { return {Kind::kJson, std::move(text), {}, {}}; }
  static BridgeResponse ok_value(const nlohmann::json& v) { return ok_json(v.dump()); }
  static BridgeResponse ok_bytes(Bytes b) { return {Kind::kBytes, {}, std::move(b), {}}; }
  static BridgeResponse fail(nlohmann::json v) { return {Kind::kError, {}, {}, std::move(v)}; }
};

}  // namespace lumeto::bridge
