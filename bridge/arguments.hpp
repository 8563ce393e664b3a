// The arguments a command declares (each one's name, type and whether the call must carry it)
// and their readers from the JSON body, with the shared error texts. A command table row holds
// its list; the dispatch checks a call against it before the command runs, and the readers
// refuse names the list does not hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::bridge {

// The argument types commands read, one per decoder: any JSON value, a string, a list of strings,
// an unsigned integer, a boolean, a number.
enum class ArgType { kAny, kString, kStrings, kUnsigned, kBool, kNumber };

enum class Presence { kRequired, kOptional };

struct Arg {
  std::string_view name;
  ArgType type = ArgType::kAny;
  Presence presence = Presence::kRequired;
};

// A command's arguments, in the order the command reads them (its errors come in that order).
class ArgList {
 public:
  static constexpr std::size_t kCapacity = 6;

  constexpr ArgList() = default;
  // More than kCapacity arguments do not compile in a constant table.
  constexpr ArgList(std::initializer_list<Arg> list) {
    for (const Arg& a : list) items_[size_++] = a;
  }

  constexpr const Arg* begin() const { return items_.data(); }
  constexpr const Arg* end() const { return items_.data() + size_; }
  constexpr std::size_t size() const { return size_; }

  // The declared argument `name`, or nullptr.
  constexpr const Arg* find(std::string_view name) const {
    for (const Arg& a : *this) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

 private:
  std::array<Arg, kCapacity> items_{};
  std::size_t size_ = 0;
};

struct Invocation;  // bridge/plugin.hpp

// "invalid args `<name>` for command `<command>`: <cause>"
std::string invalid_args_text(std::string_view name, std::string_view command,
                              std::string_view cause);

namespace args {

// The argument types commands read: nlohmann::json (any value), std::string,
// std::vector<std::string>, std::uint64_t, bool and double (ArgType names them in a table row).
// When the invocation carries its row's argument list, reading a name the list does not declare,
// or with another type, is an error.

// The argument `name`: its value, the missing-key text when it is absent, or the type error when
// it does not decode (a JSON null included).
template <class T>
Result<T> required(const Invocation& inv, std::string_view name);

// The argument `name`, nothing when it is absent or null; the type error when it does not decode.
template <class T>
Result<std::optional<T>> optional(const Invocation& inv, std::string_view name);

// Every argument the invocation's list declares, read in its order: the first error, if any.
// A body of bytes is left to the command, which may take it whole.
Status<> check_declared(const Invocation& inv);

}  // namespace args
}  // namespace lumeto::bridge
