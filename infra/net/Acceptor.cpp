// The blocking accept's wait with a time limit, shared by the acceptor kinds.
#include "infra/net/Acceptor.hpp"

#include <boost/asio/bind_executor.hpp>

namespace norda {

bool Acceptor::pauseOnShortage(const std::error_code& error) {
   bool shortage = error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
      error == std::errc::no_buffer_space || error == std::errc::not_enough_memory;
   if (!shortage) return false;
   if (!inShortage) {
      inShortage = true;
      handler(error, nullptr, true);
   }
   pauseTimer.expires_after(shortagePause);
   pauseTimer.async_wait(boost::asio::bind_executor(strand, [this](const boost::system::error_code&) { startAccept(); }));
   return true;
}

void Acceptor::cancelPause() { pauseTimer.cancel(); }

void Acceptor::awaitWithTimeout(std::chrono::milliseconds timeout, const std::shared_ptr<std::error_code>& outcome,
   const std::function<void()>& cancelAccept) {
   // The timer's completion may run after this call has returned, so its marker is shared.
   auto fired = std::make_shared<std::error_code>(pendingMarker());
   boost::asio::steady_timer timer(context);
   timer.expires_after(std::chrono::seconds(timeout.count() / 1000));
   timer.async_wait([fired](const boost::system::error_code& error) { *fired = error; });
   context.restart();
   bool cancelled = false;
   while (*outcome == pendingMarker()) {
      if (!cancelled && *fired != pendingMarker()) {
         cancelled = true;
         cancelAccept();
      }
      if (context.run_one() == 0) {
         // The context was stopped from elsewhere; the accept cannot complete any more.
         if (!cancelled) {
            cancelled = true;
            cancelAccept();
         }
         context.restart();
      }
   }
   timer.cancel();
}

}
