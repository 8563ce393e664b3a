/*
 * Tests CloseGate, which tells apart a window close that ends the user's own close request from
 * one a page starts. take_close(now) answers that once and then forgets the request. A request
 * lapses after kAnswerBound unless the confirmation is showing. Leave, or an unknown answer, lets
 * a later close count as the user's. Stay or reset drops the request. round() and settled() let a
 * probe finish the wait only when it is tagged after the answer. A second request or confirmation
 * is refused while one is on screen.
 */
#include "shell/close_gate.hpp"

#include <gtest/gtest.h>

namespace lumeto::shell {
namespace {

using Clock = CloseGate::Clock;
using Answer = CloseGate::Answer;
using namespace std::chrono_literals;

TEST(CloseGate, OnlyTheEndOfTheUsersRequestCloses) {
  // The epoch: only the offsets from it matter.
  const Clock::time_point t0{};
  // One second past the answer bound, so an unanswered request has lapsed by then.
  const auto late = CloseGate::kAnswerBound + 1s;
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer.
    void (*steps)(CloseGate&, Clock::time_point);
    Clock::duration close_after;
    bool users;
  };
  // A page's own close with no request pending is never the user's.
  const Case cases[] = {
      {"a page's close with nothing asked", [](CloseGate&, Clock::time_point) {}, 0s, false},
      {"no handler: the engine closes at once",
       [](CloseGate& g, Clock::time_point t) { g.user_requested(t); }, 0s, true},
      {"no answer within the bound", [](CloseGate& g, Clock::time_point t) { g.user_requested(t); },
       late, false},
      {"while the confirmation shows",
       [](CloseGate& g, Clock::time_point t) {
         // The confirmation stops the bound from running, so even a late close counts.
         g.user_requested(t);
         g.confirmation_shown();
       },
       late, true},
      {"after leave",
       [](CloseGate& g, Clock::time_point t) {
         g.user_requested(t);
         g.confirmation_shown();
         g.confirmation_answered(Answer::kLeave, t);
       },
       1s, true},
      {"after stay: the page's close right away",
       [](CloseGate& g, Clock::time_point t) {
         g.user_requested(t);
         // Stay drops the request at once, so the close that follows is the page's.
         g.confirmation_shown();
         g.confirmation_answered(Answer::kStay, t);
       },
       0s, false},
      {"unknown answer, then close within the bound",
       [](CloseGate& g, Clock::time_point t) {
         g.user_requested(t);
         g.confirmation_shown();
         g.confirmation_answered(Answer::kUnknown, t);
       },
       1s, true},
      {"a new document forgets the request",
       [](CloseGate& g, Clock::time_point t) {
         g.user_requested(t);
         g.reset();
       },
       0s, false},
      {"a confirmation for a link is not the user's close",
       [](CloseGate& g, Clock::time_point t) {
         // A confirmation with no request before it, for example when leaving by a link, marks
         // nothing.
         g.confirmation_shown();
         g.confirmation_answered(Answer::kLeave, t);
       },
       0s, false},
  };
  for (const Case& c : cases) {
    // A fresh gate for each row, so no request carries over.
    CloseGate gate;
    c.steps(gate, t0);
    EXPECT_EQ(gate.take_close(t0 + c.close_after), c.users) << c.what;
    // Whatever it was, the request is over: the next close is a page's.
    EXPECT_FALSE(gate.take_close(t0 + c.close_after)) << c.what;
  }
}

TEST(CloseGate, OnceThePageHasAnsweredACloseIsThePages) {
  const Clock::time_point t0{};
  CloseGate gate;
  gate.user_requested(t0);
  // The round as it stood when the request was made.
  const auto asked = gate.round();
  gate.confirmation_shown();
  gate.settled(asked);  // a probe that ran while the question was on screen settles nothing
  // An unknown answer leaves the gate waiting for a probe to settle it.
  gate.confirmation_answered(Answer::kUnknown, t0);
  EXPECT_TRUE(gate.waiting());
  gate.settled(asked);  // nor does one from before the answer
  EXPECT_TRUE(gate.waiting());
  // The round has moved on since the request, so only a probe tagged with the current round ends
  // the wait, and that also ends the request.
  gate.settled(gate.round());
  EXPECT_FALSE(gate.waiting());
  EXPECT_FALSE(gate.take_close(t0));
}

TEST(CloseGate, NoSecondAskWhileTheConfirmationShows) {
  const Clock::time_point t0{};
  CloseGate gate;
  EXPECT_TRUE(gate.user_requested(t0));
  EXPECT_TRUE(gate.confirmation_shown());
  EXPECT_TRUE(gate.confirming());
  // While the question is on screen, a second request and a second confirmation are both refused.
  EXPECT_FALSE(gate.user_requested(t0 + 1s));
  EXPECT_FALSE(gate.confirmation_shown());
  gate.confirmation_answered(Answer::kStay, t0 + 2s);
  EXPECT_FALSE(gate.confirming());
  // Asked again after staying: a new request.
  EXPECT_TRUE(gate.user_requested(t0 + 3s));
  EXPECT_TRUE(gate.confirmation_shown());
}

}  // namespace
}  // namespace lumeto::shell
