// What the find bar says about the matches: which one is current and how many there are. The
// engine counts the matches of a search but tells nothing of which one it moved to, so the current
// one is followed here as the user steps.
#pragma once

#include <string>

namespace lumeto::app {

// Matches counted at most; the engine reports more as "over the limit".
inline constexpr unsigned kMaxFindMatches = 1000;

class FindMatches {
 public:
  enum class Step { kNew, kNext, kPrevious };

  void start();  // a new search: nothing known yet
  // The engine moved to a match after `step`.
  void found(Step step);
  // The engine's count of the search's matches (above kMaxFindMatches: more than that).
  void counted(unsigned count);
  void not_found();
  void clear();  // no text searched

  // True once the count is known (a new search starts at the first match), or nothing was found.
  bool known() const { return not_found_ || counted_; }
  unsigned current() const { return current_; }
  unsigned count() const { return count_; }
  // "Sin coincidencias", "2 de 3", "2 de más de 1000"; "" with no search or while not known.
  std::string label() const;

 private:
  unsigned current_ = 0;
  unsigned count_ = 0;
  bool counted_ = false;
  bool over_limit_ = false;
  bool not_found_ = false;
};

}  // namespace lumeto::app
