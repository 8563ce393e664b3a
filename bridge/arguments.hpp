// The arguments a command declares: each one's name, type and whether the call must carry it.
// A command table row holds its list; the dispatch checks a call against it before the command
// runs, and the argument readers refuse names the list does not hold.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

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

}  // namespace lumeto::bridge
