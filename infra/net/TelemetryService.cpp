// The bounded, consent-aware queue between telemetry producers and the backend that delivers the events.
#include "infra/net/TelemetryService.hpp"

#include <algorithm>

namespace norda::telemetry {

namespace {

constexpr const char* queueFullMessage = "Event got rejected as queue is already full.";
constexpr const char* revokedMessage = "Event got rejected as telemetry opt-in is revoked.";

}

TelemetryServiceImpl::TelemetryServiceImpl(std::unique_ptr<TelemetryBackend> backend, std::function<TelemetryConsent()> consent,
                                           ResultCallback resultCallback, int maxQueuedEvents, int maxQueuedBytes, int maxEventSize)
   : backend(std::move(backend)), resultCallback(std::move(resultCallback)), consent(std::move(consent)),
     maxQueuedEvents(maxQueuedEvents), maxQueuedBytes(maxQueuedBytes), maxEventSize(maxEventSize) {
   // Both callbacks capture this, so the service must stay at one address and the backend must not
   // call them once the members are going.
   this->backend->SetResultCallback([this](const TelemetryEvent& event, ResultType type, const std::string& message) {
      forwardResult(event, type, message);
   });
   this->backend->SetEventSource([this] { return nextEvent(); });
}

TelemetryServiceImpl::~TelemetryServiceImpl() {
   // Nothing of the backend may reach this service once its members go.
   backend.reset();
}

uint64_t TelemetryServiceImpl::AddEvent(const std::string& data) {
   // The limit itself is excluded: with maxEventSize 1024, 1023 bytes pass and 1024 are refused.
   // This refusal happens before the lock and without a result callback.
   if (maxEventSize < 0 || data.size() >= static_cast<uint64_t>(maxEventSize)) return refused;
   std::lock_guard lock(mutex);
   // The byte limit may be reached exactly: with a limit of 100 and 60 bytes queued, 40 more fit
   // and 41 do not. Negative limits become 0 first, since the cast would turn them into huge
   // values.
   if (queue.size() >= static_cast<uint64_t>(std::max(maxQueuedEvents, 0)) ||
       data.size() + queuedBytes > static_cast<uint64_t>(std::max(maxQueuedBytes, 0)))
      return refuse(data, queueFullMessage);
   if (consent() != TelemetryConsent::Granted) return refuse(data, revokedMessage);
   const uint64_t id = nextEventId++;
   queuedBytes += data.size();
   queue.push_back(TelemetryEvent{id, data});
   // The mutex is still held and is not recursive, so a backend calling nextEvent from here would
   // deadlock.
   backend->OnEventAdded();
   return id;
}

// Runs under the mutex AddEvent holds, so the result callback must not call back into the service.
uint64_t TelemetryServiceImpl::refuse(const std::string& data, const char* message) {
   if (resultCallback) resultCallback(TelemetryEvent{refused, data}, ResultType::Dropped, message);
   return refused;
}

std::optional<TelemetryEvent> TelemetryServiceImpl::nextEvent() {
   std::lock_guard lock(mutex);
   if (queue.empty()) return std::nullopt;
   // Consent is asked again at delivery because it may have been revoked since AddEvent. The whole
   // queue is then reported as Dropped, oldest first, with the mutex held.
   if (consent() != TelemetryConsent::Granted) {
      const std::string message = revokedMessage;
      while (!queue.empty()) {
         TelemetryEvent event = std::move(queue.front());
         queue.pop_front();
         queuedBytes -= event.data.size();
         if (resultCallback) resultCallback(event, ResultType::Dropped, message);
      }
      return std::nullopt;
   }
   TelemetryEvent event = std::move(queue.front());
   queue.pop_front();
   // An event handed out no longer counts against either limit, even while the backend is still
   // sending it.
   queuedBytes -= event.data.size();
   return event;
}

void TelemetryServiceImpl::forwardResult(const TelemetryEvent& event, ResultType type, const std::string& message) {
   if (resultCallback) resultCallback(event, type, message);
}

}
