// The telemetry backend that uploads batches of queued events as one JSON array per HTTPS PUT request.
#include "infra/net/TelemetryRemoteBackend.hpp"

#include "infra/net/TlsContext.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// The parser's optional content length trips a false maybe-uninitialized warning in sanitizer builds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/read.hpp>
#pragma GCC diagnostic pop
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <mutex>
#include <vector>

namespace norda::telemetry {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Uploads queued events in batches, one HTTPS connection and PUT request at a time. An added event
// posts a call of sendNext(), which in state Ready pulls events from the source, joins them into a
// JSON array and starts a request. The request resolves, connects, shakes hands, writes, reads and
// shuts down under one deadline, then reports through finishBatch(), which sets Waiting and arms
// the timer for the gap. When the timer fires, the state returns to Ready and sendNext() looks for
// more. Requests and handlers share ownership of the backend, so stopping only sets a flag and
// cancels the timer.
enum class State : uint8_t { Waiting = 0, Ready = 1, Sending = 2 };

constexpr uint64_t maxBatchBytes = 131072;

}

class RemoteBackendImpl : public std::enable_shared_from_this<RemoteBackendImpl> {
   public:
   RemoteBackendImpl(boost::asio::io_context& ioContext, const std::string& host, const std::string& port,
                     std::chrono::milliseconds requestGap, const std::string& certificate, std::chrono::milliseconds requestTimeout)
      : ioContext(ioContext), sslContext(makeTls12ClientContext()), host(host), port(port), requestGap(requestGap),
        timer(ioContext), requestTimeout(requestTimeout) {
      // Certificates given by the caller are used instead of the system's roots, not in addition
      // to them.
      if (!certificate.empty())
         addCertificatesFromPem(sslContext->native_handle(), certificate);
      else
         addSystemRootCertificates(sslContext->native_handle());
      sslContext->set_verify_mode(boost::asio::ssl::verify_peer);
      error_code error;
      // Verifying the chain alone would accept a certificate issued for some other host; this
      // callback also compares the certificate's name with the configured host.
      sslContext->set_verify_callback(boost::asio::ssl::host_name_verification(host), error);
      if (error) throw boost::system::system_error(error, "set_verify_callback");
   }

   // Called with mutex held.
   void armTimer(std::chrono::milliseconds delay) {
      // Setting a new expiry cancels a wait still pending, whose handler then gets an error and
      // returns. Re-arming thus replaces the earlier delay.
      timer.expires_after(delay);
      timer.async_wait([self = shared_from_this()](const error_code& error) {
         if (error) return;
         std::lock_guard lock(self->mutex);
         // A handler already queued when the timer was cancelled or set again still arrives
         // without an error, so the state is checked here as well.
         if (self->state != State::Waiting || self->stopped) return;
         self->state = State::Ready;
         self->sendNext();
      });
   }

   // Called with mutex held.
   void sendNext();

   // The end of a request: one report per event of the batch, then the request gap.
   void finishBatch(const std::vector<TelemetryEvent>& batch, const error_code& error, const std::string& text) {
      {
         // The results are reported under stopMutex but without mutex, so the callback may use
         // functions that take mutex, such as IsBusy(). It must not destroy the backend, because
         // stop() would wait for the stopMutex held here.
         std::lock_guard stopLock(stopMutex);
         if (stopped) return;
         if (resultCallback) {
            if (error) {
               const std::string message = "Beast failure, what: '" + text + "', request message: '" + error.message() + "'\n";
               for (const TelemetryEvent& event : batch) resultCallback(event, ResultType::Failure, message);
            } else {
               for (const TelemetryEvent& event : batch) resultCallback(event, ResultType::Success, text);
            }
         }
      }
      std::lock_guard lock(mutex);
      if (stopped) return;
      state = State::Waiting;
      // The gap runs from the end of a request, after failures too. A failed batch is reported but
      // not queued again here.
      armTimer(requestGap);
   }

   // Returns only after a report in progress has ended. A request already under way is not
   // aborted: it runs to its end or its deadline, and finishBatch() then drops its result.
   void stop() {
      std::lock_guard stopLock(stopMutex);
      std::lock_guard lock(mutex);
      stopped = true;
      timer.cancel();
   }

   boost::asio::io_context& ioContext;
   std::shared_ptr<boost::asio::ssl::context> sslContext;
   std::string host;
   std::string port;
   // Set once by the service before any event flows.
   ResultCallback resultCallback;
   // Guards state, timer, requestGap and eventSource; taken before the service's mutex.
   std::mutex mutex;
   std::chrono::milliseconds requestGap;
   EventSource eventSource;
   State state = State::Ready;
   boost::asio::steady_timer timer;
   std::chrono::milliseconds requestTimeout;
   // Held while a batch is reported, so that a stopped backend reports nothing afterwards.
   std::mutex stopMutex;
   // Written under both mutexes (stopMutex first), read under either.
   bool stopped = false;
};

namespace {

// One batch on its own connection. Its handlers run on its strand, the deadline included.
class HTTPJSONRequest : public std::enable_shared_from_this<HTTPJSONRequest> {
   public:
   // The body uses this->backend throughout, because the parameter of the same name has been moved
   // from. Strand and backend come first in the member order, as the later members are built from
   // them.
   HTTPJSONRequest(std::shared_ptr<RemoteBackendImpl> backend, std::vector<TelemetryEvent>&& batch, std::string&& body)
      : backend(std::move(backend)), strand(boost::asio::make_strand(this->backend->ioContext)), deadline(strand),
        resolver(strand), stream(strand, *this->backend->sslContext), batch(std::move(batch)) {
      request.version(11);
      request.method(http::verb::put);
      request.target("/");
      request.set(http::field::host, this->backend->host);
      request.set(http::field::user_agent, "Boost.Beast/277");
      request.set(http::field::content_type, "application/json");
      request.set(http::field::cache_control, "no-cache");
      request.body() = std::move(body);
      // Derives the Content-Length header from the body, so it has to follow the assignment of the
      // body.
      request.prepare_payload();
      // Server name indication carries DNS names only, never address literals.
      error_code notAnAddress;
      boost::asio::ip::make_address(this->backend->host, notAnAddress);
      // A failed parse as an address means that the host is a name, and only then is it sent in
      // the handshake.
      if (notAnAddress && !SSL_set_tlsext_host_name(stream.native_handle(), this->backend->host.c_str()))
         throw boost::system::system_error(error_code(static_cast<int>(ERR_get_error()), boost::asio::error::get_ssl_category()),
                                           "SSL_set_tlsext_host_name");
   }

   void start() {
      // Posting puts the first step on the strand and lets sendNext(), which calls this with the
      // backend's mutex held, return first. The captured pointer keeps the request alive from here
      // on; each later handler holds its own.
      boost::asio::post(strand, [self = shared_from_this()] {
         self->deadline.expires_after(self->backend->requestTimeout);
         self->deadline.async_wait([self](const error_code& error) {
            if (!error) self->onTimeout();
         });
         self->resolver.async_resolve(self->backend->host, self->backend->port,
                                      [self](const error_code& error, boost::asio::ip::tcp::resolver::results_type results) {
                                         if (!self->proceed(error, "resolve")) return;
                                         // Tries the resolved addresses in turn until one accepts
                                         // the connection; the deadline covers all attempts
                                         // together.
                                         boost::asio::async_connect(self->stream.next_layer(), results,
                                                                    [self](const error_code& error, const boost::asio::ip::tcp::endpoint&) {
                                                                       self->onConnect(error);
                                                                    });
                                      });
      });
   }

   private:
   // False when the step ended the request: by the deadline or by its own error.
   bool proceed(const error_code& error, const char* step) {
      // Checked before the error, since the deadline closes the socket and the step then fails
      // with a mere cancellation error. It also catches a step that had succeeded just before the
      // deadline fired.
      if (timedOut) {
         report(boost::asio::error::timed_out, step);
         return false;
      }
      if (error) {
         // Ends the wait on the timer, whose handler would otherwise keep the request alive until
         // the deadline.
         deadline.cancel();
         report(error, step);
         return false;
      }
      return true;
   }

   void onConnect(const error_code& error) {
      if (!proceed(error, "connect")) return;
      stream.async_handshake(boost::asio::ssl::stream_base::client,
                             [self = shared_from_this()](const error_code& error) { self->onHandshake(error); });
   }

   void onHandshake(const error_code& error) {
      if (!proceed(error, "handshake")) return;
      http::async_write(stream, request, [self = shared_from_this()](const error_code& error, std::size_t) { self->onWrite(error); });
   }

   void onWrite(const error_code& error) {
      if (!proceed(error, "write")) return;
      http::async_read(stream, buffer, response,
                       [self = shared_from_this()](const error_code& error, std::size_t) { self->onRead(error); });
   }

   void onRead(const error_code& error) {
      if (!proceed(error, "read")) return;
      stream.async_shutdown([self = shared_from_this()](const error_code&) { self->onShutdown(); });
   }

   // Whatever the shutdown brought, the response counts as read.
   void onShutdown() {
      deadline.cancel();
      // Any other status, even 204, counts as a failure for the whole batch, and the text then
      // carries both request and response bodies.
      if (response.result_int() == 200)
         report(error_code(), response.body());
      else
         report(make_error_code(boost::system::errc::operation_canceled),
                "HTTP data. Request: '" + request.body() + "', response: '" + response.body());
   }

   void onTimeout() {
      // The deadline's handler may already have been queued when the timer was cancelled; after a
      // report there is nothing left to abort.
      if (reported) return;
      timedOut = true;
      resolver.cancel();
      error_code ignored;
      // Closing the socket makes the pending operation complete with an error. The report is left
      // to that operation's handler, so the batch is reported once.
      stream.next_layer().close(ignored);
   }

   void report(const error_code& error, const std::string& text) {
      // Set before finishBatch() is called, so that a late deadline handler finds the request
      // done.
      reported = true;
      backend->finishBatch(batch, error, text);
   }

   std::shared_ptr<RemoteBackendImpl> backend;
   boost::asio::strand<boost::asio::io_context::executor_type> strand;
   boost::asio::steady_timer deadline;
   boost::asio::ip::tcp::resolver resolver;
   boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream;
   http::request<http::string_body> request;
   http::response<http::string_body> response;
   boost::beast::flat_buffer buffer;
   std::vector<TelemetryEvent> batch;
   bool timedOut = false;
   bool reported = false;
};

}

void RemoteBackendImpl::sendNext() {
   // Called with mutex held. While a request is in flight or a delay runs, it does nothing; the
   // events stay with the source until the timer calls again.
   if (state != State::Ready || stopped) return;
   std::vector<TelemetryEvent> batch;
   uint64_t batchBytes = 0;
   // The limit is tested before each event, so the last one may exceed it: two events of 100000
   // bytes go out together, as 100000 is still below 131072. A single event of any size is
   // therefore sent too.
   while (batchBytes < maxBatchBytes) {
      std::optional<TelemetryEvent> event = eventSource();
      if (!event) break;
      batchBytes += event->data.size();
      batch.push_back(std::move(*event));
   }
   // The state stays Ready, so the next added event starts a request without a delay.
   if (batch.empty()) return;
   std::string body = "[";
   for (size_t i = 0; i < batch.size(); ++i) {
      if (i != 0) body += ',';
      body += batch[i].data;
   }
   body += ']';
   state = State::Sending;
   std::make_shared<HTTPJSONRequest>(shared_from_this(), std::move(batch), std::move(body))->start();
}

RemoteBackend::RemoteBackend(boost::asio::io_context& ioContext, const std::string& host, const std::string& port,
                             std::chrono::milliseconds requestGap, std::chrono::milliseconds startDelay, const std::string& certificate,
                             std::chrono::milliseconds requestTimeout)
   : impl(std::make_shared<RemoteBackendImpl>(ioContext, host, port, requestGap, certificate, requestTimeout)) {
   if (startDelay.count() > 0) {
      std::lock_guard lock(impl->mutex);
      // Events added during the start delay find this state and wait. Without a delay the state
      // stays Ready and the first added event is sent at once.
      impl->state = State::Waiting;
      impl->armTimer(startDelay);
   }
}

RemoteBackend::~RemoteBackend() { impl->stop(); }

void RemoteBackend::SetResultCallback(ResultCallback callback) { impl->resultCallback = std::move(callback); }

void RemoteBackend::SetEventSource(EventSource source) {
   std::lock_guard lock(impl->mutex);
   impl->eventSource = std::move(source);
}

void RemoteBackend::OnEventAdded() {
   // Posted rather than called, because sendNext() takes mutex and then asks the event source,
   // while the caller may hold locks of its own. The copied pointer keeps the backend alive until
   // the handler has run.
   boost::asio::post(impl->ioContext, [impl = impl] {
      std::lock_guard lock(impl->mutex);
      impl->sendNext();
   });
}

bool RemoteBackend::IsBusy() {
   std::lock_guard lock(impl->mutex);
   // True not only during a request but also during the start delay and the gap between requests.
   return impl->state != State::Ready;
}

void RemoteBackend::SetRequestGap(std::chrono::milliseconds gap) {
   std::lock_guard lock(impl->mutex);
   impl->requestGap = gap;
   // Restarts a running delay with the new gap, counted from now; this replaces the start delay as
   // well. During a request only the stored value changes, and finishBatch() uses it afterwards.
   if (impl->state == State::Waiting && !impl->stopped) impl->armTimer(gap);
}

}
