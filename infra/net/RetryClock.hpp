// The clock of a retry budget and of the pauses between attempts. Requests use the steady clock and
// asio timers; a test gives a clock whose time moves only by the pauses, so that a budget plays out
// attempt by attempt the same way however loaded the machine is.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>

namespace norda::s3 {

class RetryClock {
   public:
   using Handler = std::function<void(const boost::system::error_code&)>;

   virtual ~RetryClock() = default;
   virtual std::chrono::steady_clock::time_point now() = 0;
   // Calls the handler on the timer's executor once the delay has passed; destroying the timer first
   // calls it with operation_aborted.
   virtual void pause(boost::asio::steady_timer& timer, std::chrono::milliseconds delay, Handler handler) = 0;

   // The steady clock and the timer itself.
   static RetryClock& steady();
};

}
