/*
 * Plain rules for child windows: a title naming whose page is shown, and a size bounded by the
 * main window.
 */
#include "shell/child_window.hpp"

#include <algorithm>

#include "platform/url.hpp"

namespace lumeto::shell {

std::string child_window_title(std::string_view address, std::string_view app_name) {
  std::string whose;
  if (auto parsed = url::parse(address)) {
    whose = parsed->host_record().value_or("");
    if (whose.empty()) whose = parsed->href();
  } else {
    whose = std::string(address);
  }
  return whose + " - " + std::string(app_name);
}

WindowSize child_window_size(bool from_link, WindowSize asked, WindowSize largest) {
  if (from_link || asked.width <= 0 || asked.height <= 0) return largest;
  // The `std::min` keeps the lower bound no greater than `largest`, as `std::clamp` needs. For
  // example, asked 200×900 within 1200×800 gives 360×800.
  return {
      std::clamp(asked.width, std::min(kSmallestChild.width, largest.width), largest.width),
      std::clamp(asked.height, std::min(kSmallestChild.height, largest.height), largest.height)};
}

}  // namespace lumeto::shell
