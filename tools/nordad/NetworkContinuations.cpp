// The network-continuation poster and the continuation callback of the server.
#include "tools/nordad/NetworkContinuations.hpp"

#include "infra/net/Continuation.hpp"
#include "infra/util/JSONWriter.hpp"

#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>

namespace norda {

void postNetworkContinuation(boost::asio::io_context& context, Continuation&& continuation) {
   // A network thread that queues a connection's next step runs it itself once its current one
   // has ended, instead of waking another thread for it; from any other thread this is a post.
   if (context.get_executor().running_in_this_thread() && Continuation::canRunAfterCurrentStep()) {
      Continuation::runAfterCurrentStep(std::move(continuation), context.get_executor());
      return;
   }
   boost::asio::defer(context, std::move(continuation));
}

}

namespace server {

void ServerAsioContinuationCallback::continuationStarted() noexcept {
   int64_t n = running.fetch_add(1) + 1;
   if (n != static_cast<int64_t>(networkThreads)) return;
   try {
      norda::logging::Log log(rateLimiter.check("number-network-threads-low"), norda::logging::Level::warning,
         "number-network-threads-low");
      if (log.active) {
         log.writer().objectEntry("current-active-continuations");
         log.writer().uintValue(static_cast<uint64_t>(n));
         log.writer().objectEntry("number-network-threads");
         log.writer().uintValue(networkThreads);
      }
   } catch (...) {
      // A warning that cannot be written must not keep the continuation from running.
   }
}

}
