// The number of the document a web view shows: it starts at the view's creation and moves on each
// time a new main-frame document commits. Answers, channel entries, listeners and hand-off
// allowances belong to one document; a type of its own keeps it from being mixed with counters,
// ids or sizes.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace lumeto::bridge {

class DocumentNumber {
 public:
  // The view's state before its first commit.
  constexpr DocumentNumber() = default;
  // Only for tests and logs that must name a particular document.
  constexpr explicit DocumentNumber(std::uint64_t value) : value_(value) {}

  constexpr DocumentNumber next() const { return DocumentNumber(value_ + 1); }
  constexpr std::uint64_t value() const { return value_; }
  constexpr auto operator<=>(const DocumentNumber&) const = default;

 private:
  std::uint64_t value_ = 0;
};

static_assert(!std::is_convertible_v<std::uint64_t, DocumentNumber>);
static_assert(!std::is_convertible_v<DocumentNumber, std::uint64_t>);
static_assert(!std::equality_comparable_with<DocumentNumber, std::uint64_t>);
static_assert(!std::totally_ordered_with<DocumentNumber, int>);

}  // namespace lumeto::bridge
