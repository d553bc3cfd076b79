// The bounded, consent-aware queue between telemetry producers and the backend that delivers the events.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace norda::telemetry {

struct TelemetryEvent {
   // Given at acceptance; all ones for an event that was refused.
   uint64_t id = ~uint64_t{0};
   // The event's JSON text as the producer passed it.
   std::string data;
};

enum class ResultType : uint8_t { Success = 0, Failure = 1, Dropped = 2 };

// Every value other than Granted counts as no consent.
enum class TelemetryConsent : uint8_t { Granted = 0, Revoked = 1 };

using ResultCallback = std::function<void(const TelemetryEvent&, ResultType, const std::string&)>;
using EventSource = std::function<std::optional<TelemetryEvent>()>;

// What delivers the events.
class TelemetryBackend {
   public:
   // Stops timers and requests; afterwards neither the source nor the callback is called.
   virtual ~TelemetryBackend() = default;
   // Reports every event taken from the source exactly once.
   virtual void SetResultCallback(ResultCallback callback) = 0;
   virtual void SetEventSource(EventSource source) = 0;
   // Called with the service's mutex held: must not pull from the source before returning.
   virtual void OnEventAdded() = 0;
   // False only while ready and waiting for events.
   virtual bool IsBusy() = 0;
   // The pause between requests; a pause under way restarts with the new value.
   virtual void SetRequestGap(std::chrono::milliseconds gap) = 0;
};

class TelemetryServiceImpl {
   public:
   static constexpr uint64_t refused = ~uint64_t{0};

   // The backend gets the result forwarder and the event source of this service.
   TelemetryServiceImpl(std::unique_ptr<TelemetryBackend> backend, std::function<TelemetryConsent()> consent,
                        ResultCallback resultCallback, int maxQueuedEvents, int maxQueuedBytes, int maxEventSize);
   TelemetryServiceImpl(const TelemetryServiceImpl&) = delete;
   TelemetryServiceImpl& operator=(const TelemetryServiceImpl&) = delete;
   // Destroys the backend first; events still queued are discarded unreported.
   ~TelemetryServiceImpl();

   // The event's id, or refused. From any thread; never from the consent function, the result
   // callback or the backend's OnEventAdded.
   uint64_t AddEvent(const std::string& data);

   TelemetryBackend& getBackend() { return *backend; }

   private:
   std::optional<TelemetryEvent> nextEvent();
   void forwardResult(const TelemetryEvent& event, ResultType type, const std::string& message);
   uint64_t refuse(const std::string& data, const char* message);

   std::unique_ptr<TelemetryBackend> backend;
   ResultCallback resultCallback;
   std::function<TelemetryConsent()> consent;
   uint64_t nextEventId = 0;
   int maxQueuedEvents;
   int maxQueuedBytes;
   int maxEventSize;
   uint64_t queuedBytes = 0;
   std::deque<TelemetryEvent> queue;
   std::mutex mutex;
};

}
