#include "app/find_matches.hpp"

namespace lumeto::app {

void FindMatches::start() {
  *this = FindMatches{};
}

void FindMatches::found(Step step) {
  not_found_ = false;
  if (step == Step::kNew || current_ == 0) {
    current_ = 1;
  } else if (step == Step::kNext) {
    current_ = counted_ && current_ >= count_ ? 1 : current_ + 1;
  } else {
    current_ = current_ > 1 ? current_ - 1 : (counted_ ? count_ : 1);
  }
}

void FindMatches::counted(unsigned count) {
  if (count == 0) {
    not_found();
    return;
  }
  counted_ = true;
  over_limit_ = count > kMaxFindMatches;
  count_ = over_limit_ ? kMaxFindMatches : count;
  // A new search moves to the first match; the count need not wait for the engine to say so.
  if (current_ == 0 || current_ > count_) current_ = 1;
}

void FindMatches::not_found() {
  *this = FindMatches{};
  not_found_ = true;
}

void FindMatches::clear() {
  *this = FindMatches{};
}

std::string FindMatches::label() const {
  if (not_found_) return "Sin coincidencias";
  if (!known()) return "";
  return std::to_string(current_) + " de " + (over_limit_ ? "m\u00e1s de " : "") +
         std::to_string(count_);
}

}  // namespace lumeto::app
