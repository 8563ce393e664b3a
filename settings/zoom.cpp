#include "settings/zoom.hpp"

#include <cmath>
#include <cstdlib>

namespace lumeto::settings {

int zoom_in(int percent) {
  for (int step : kZoomSteps) {
    if (step > percent) return step;
  }
  return kZoomSteps.back();
}

int zoom_out(int percent) {
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
    if (*it < percent) return *it;
  }
  return kZoomSteps.front();
}

int usable_zoom(int percent) {
  if (percent < kZoomSteps.front() || percent > kZoomSteps.back()) return kDefaultZoom;
  int best = kDefaultZoom;
  for (int step : kZoomSteps) {
    if (std::abs(step - percent) < std::abs(best - percent)) best = step;
  }
  return best;
}

int WheelZoom::on_scroll(double delta_y) {
  if (!std::isfinite(delta_y)) return 0;
  // A change of direction starts over: half a notch down then up is no step.
  if ((pending_ > 0 && delta_y < 0) || (pending_ < 0 && delta_y > 0)) pending_ = 0;
  pending_ += delta_y;
  const double notches = std::trunc(pending_ / kNotch);
  pending_ -= notches * kNotch;
  // Down is out; at most a few steps for one event, whatever a device reports.
  const double steps = std::fmax(-3.0, std::fmin(3.0, -notches));
  return static_cast<int>(steps);
}

}  // namespace lumeto::settings
