// A time limit of one running statement: when it passes before the limit is ended, one thread of the
// process runs the limit's action (which cancels the statement). Ending the limit waits for an action
// that is running, so that an action never outlives what it touches.
#pragma once

#include <chrono>
#include <functional>

namespace norda {

class StatementDeadline {
   public:
   using Clock = std::chrono::steady_clock;

   // The action runs at most once, on the deadline thread, without locks of this class held; it must not throw.
   StatementDeadline(Clock::time_point when, std::function<void()> action);
   ~StatementDeadline();
   StatementDeadline(const StatementDeadline&) = delete;
   StatementDeadline& operator=(const StatementDeadline&) = delete;

   // Whether the action has run (or is running).
   bool fired() const;

   private:
   friend class DeadlineThread;

   Clock::time_point when;
   std::function<void()> action;
   bool done = false;
};

}
