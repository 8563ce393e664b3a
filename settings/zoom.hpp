// Page zoom: the usual steps between 50 % and 300 %, one level for every view of the app.
// Plain arithmetic, no toolkit.
#pragma once

#include <array>

namespace lumeto::settings {

// Percent, in the steps browsers use.
inline constexpr std::array<int, 13> kZoomSteps = {50,  67,  75,  80,  90,  100, 110,
                                                   125, 150, 175, 200, 250, 300};
inline constexpr int kDefaultZoom = 100;

// The next step up or down from `percent` (which need not be a step); the end steps stay.
int zoom_in(int percent);
int zoom_out(int percent);

// A level read from outside (the window-state file): the nearest step, or the default when it is
// outside the steps' range.
int usable_zoom(int percent);

// Ctrl+wheel: one step per notch, however the wheel reports it (one click, or smooth deltas that
// add up to one). Deltas are GDK's: positive is down (zoom out).
class WheelZoom {
 public:
  // The steps to take for this event: negative zooms out, positive in; 0 while smooth deltas
  // have not yet added up to a notch.
  int on_scroll(double delta_y);
  // A notch's worth of smooth deltas is 1.0.
  static constexpr double kNotch = 1.0;

 private:
  double pending_ = 0;
};

}  // namespace lumeto::settings
