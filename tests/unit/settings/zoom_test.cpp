/*
 * Tests the zoom levels. zoom_in and zoom_out move along a fixed ascending list of percentages
 * from 50 to 300 and stop at the ends. A level off the list goes to the next step in the chosen
 * direction. usable_zoom snaps a stored level to the nearest step, or to 100 outside the list's
 * range. WheelZoom adds up scroll deltas and turns each whole notch into one step.
 */
#include "settings/zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumeto::settings {
namespace {

// Each row gives a level and the level after one press of zoom in and of zoom out.
TEST(Zoom, StepsInAndOutBetweenTheEnds) {
  struct Case {
    int from, in, out;
  } const cases[] = {
      {100, 110, 90},
      {110, 125, 100},
      {90, 100, 80},
      {50, 67, 50},     // the lowest step stays
      {300, 300, 250},  // the highest too
      {250, 300, 200},
      {67, 75, 50},
      {130, 150, 125},  // off the steps: to the next step either
                        // way
      {10, 50, 50},
      {900, 300, 300},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_in(c.from), c.in) << c.from;
    EXPECT_EQ(zoom_out(c.from), c.out) << c.from;
  }
  // From 100 % to 200 % (text resizable to 200 %) and back in the usual number of steps.
  int level = kDefaultZoom, presses = 0;
  while (level < 200) level = zoom_in(level), ++presses;
  EXPECT_EQ(level, 200);
  EXPECT_EQ(presses, 5);
}

TEST(Zoom, ALevelFromOutsideIsANearbyStep) {
  struct Case {
    int read, used;
  } const cases[] = {{100, 100}, {125, 125}, {130, 125}, {140, 150}, {49, 100}, {301, 100},
                     {0, 100},   {-5, 100},  {50, 50},   {300, 300}, {68, 67}};
  for (const auto& c : cases) EXPECT_EQ(usable_zoom(c.read), c.used) << c.read;
}

// A positive delta zooms out and a negative one zooms in. Three deltas of 0.4 reach 1.2 and give
// one step on the third.
TEST(Zoom, WheelStepsOncePerNotch) {
  struct Case {
    const char* what;
    std::vector<double> deltas;
    std::vector<int> steps;
  } const cases[] = {
      {"one notch down is out", {1.0}, {-1}},
      {"one notch up is in", {-1.0}, {1}},
      {"smooth deltas add up", {0.4, 0.4, 0.4}, {0, 0, -1}},
      {"a change of direction starts over", {0.6, -0.6, -0.6}, {0, 0, 1}},
      {"a fast flick is bounded", {10.0}, {-3}},
      {"not a number is nothing", {std::numeric_limits<double>::quiet_NaN(), 1.0}, {0, -1}},
      {"infinity is nothing", {std::numeric_limits<double>::infinity()}, {0}},
  };
  for (const auto& c : cases) {
    // A fresh accumulator for each row.
    WheelZoom wheel;
    std::vector<int> got;
    for (double d : c.deltas) got.push_back(wheel.on_scroll(d));
    EXPECT_EQ(got, c.steps) << c.what;
  }
}

}  // namespace
}  // namespace lumeto::settings
