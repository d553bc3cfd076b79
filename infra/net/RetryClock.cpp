// The steady retry clock: the monotonic time and asio's timer.
#include "infra/net/RetryClock.hpp"

#include <utility>

namespace norda::s3 {

namespace {

// Supplies monotonic time and real waits on the caller's timer. It has no state of its own, so the
// one instance that steady() creates on first use serves every caller.
class SteadyRetryClock final : public RetryClock {
   public:
   std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
   void pause(boost::asio::steady_timer& timer, std::chrono::milliseconds delay, Handler handler) override {
      timer.expires_after(delay);
      timer.async_wait(std::move(handler));
   }
};

}

RetryClock& RetryClock::steady() {
   static SteadyRetryClock clock;
   return clock;
}

}
