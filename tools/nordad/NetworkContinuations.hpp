// Running connection continuations on the network threads: the poster and the busy-threads warning.
#pragma once

#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/Log.hpp"

#include <atomic>
#include <cstdint>

namespace boost::asio {
class io_context;
}

namespace norda {

class Continuation;

// Queues the continuation on the I/O context; a network thread runs it later, never inside the
// call: the calling thread itself when it is one of the context's threads. The continuation's own invocation hook times it, takes its serial lock and reports it
// to the Multiplexer's callback. Destroyed unrun when the context is destroyed first.
void postNetworkContinuation(boost::asio::io_context& context, Continuation&& continuation);

}

namespace server {

// Counts the continuations running on the network threads and warns, rate-limited, each time
// all of them are busy at once.
class ServerAsioContinuationCallback final : public norda::AsioContinuationCallback {
   public:
   explicit ServerAsioContinuationCallback(uint64_t networkThreads) : networkThreads(networkThreads) {}

   void continuationStarted() noexcept override;
   void continuationFinished() noexcept override { running.fetch_sub(1); }

   int64_t getRunning() const { return running.load(); }

   private:
   uint64_t networkThreads;
   std::atomic<int64_t> running{0};
   norda::logging::RateLimiter rateLimiter{10, 10};
};

}
