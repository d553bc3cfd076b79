// The telemetry backend that uploads batches of queued events as one JSON array per HTTPS PUT request.
#pragma once

#include "infra/net/TelemetryService.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace norda::telemetry {

class RemoteBackendImpl;

// Sends nothing before the start delay has passed, one request at a time, and pauses for the
// request gap after each. Every request has a deadline of requestTimeout (monotonic clock).
// Peers are verified against the PEM certificates given, or the system's root certificates when
// certificate is empty, and must be named host.
class RemoteBackend final : public TelemetryBackend {
   public:
   RemoteBackend(boost::asio::io_context& ioContext, const std::string& host, const std::string& port,
                 std::chrono::milliseconds requestGap, std::chrono::milliseconds startDelay, const std::string& certificate,
                 std::chrono::milliseconds requestTimeout);
   // Stops the timer; a request still in flight reports nothing any more.
   ~RemoteBackend() override;

   void SetResultCallback(ResultCallback callback) override;
   void SetEventSource(EventSource source) override;
   void OnEventAdded() override;
   bool IsBusy() override;
   void SetRequestGap(std::chrono::milliseconds gap) override;

   private:
   std::shared_ptr<RemoteBackendImpl> impl;
};

}
