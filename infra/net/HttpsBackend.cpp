// The asynchronous HTTP/1.1 client over TLS or plain TCP: one fresh connection and one result per request.
#include "infra/net/HttpsBackend.hpp"

#include "infra/net/TlsContext.hpp"
#include "infra/net/TransportStream.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace norda {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

constexpr const char* modulePath = "norda/infra/net/HttpsBackend";

using StepCallback = std::function<void(const error_code&, const char* step)>;

// The connection of one request: its resolver and stream, never reused.
class HttpConnectionImpl {
   public:
   HttpConnectionImpl(const std::string& host, const std::string& port, const boost::asio::any_io_executor& executor,
                      int transportKind, std::shared_ptr<boost::asio::ssl::context> sslContext)
      : host(host), port(port), resolver(executor),
        stream(telemetry::makeTransportStream(executor, transportKind, std::move(sslContext))) {
      // Done here rather than when connecting, so that a failure of the TLS machinery leaves
      // sendRequest instead of a network thread.
      stream->setVerifyHostName(host);
   }

   void asyncConnect(StepCallback callback) {
      resolver.async_resolve(host, port, [this, callback](const error_code& error, boost::asio::ip::tcp::resolver::results_type results) {
         if (error) return callback(error, "resolve");
         boost::asio::async_connect(stream->socket(), results, [this, callback](const error_code& error, const boost::asio::ip::tcp::endpoint&) {
            if (error) return callback(error, "connect");
            onConnect(callback);
         });
      });
   }

   void onConnect(const StepCallback& callback) {
      stream->asyncHandshake(boost::asio::ssl::stream_base::client, [callback](const error_code& error) { callback(error, "handshake"); });
   }

   void asyncShutdown(std::function<void()> done) {
      stream->asyncShutdown([done = std::move(done)](const error_code&) { done(); });
   }

   // Ends every pending operation; they complete with an error.
   void abort() {
      resolver.cancel();
      error_code ignored;
      stream->socket().close(ignored);
   }

   telemetry::TransportStream& getStream() { return *stream; }

   private:
   // Copies, so that a request abandoned by a destroyed client can still wind down.
   std::string host;
   std::string port;
   boost::asio::ip::tcp::resolver resolver;
   std::unique_ptr<telemetry::TransportStream> stream;
};

// One request from registration to its single delivery. All its handlers run on its strand, so
// the deadline and the steps never run at the same time.
class HttpRequestImpl : public std::enable_shared_from_this<HttpRequestImpl> {
   public:
   HttpRequestImpl(const std::string& host, const std::string& port, boost::asio::io_context& ioContext, int transportKind,
                   std::shared_ptr<boost::asio::ssl::context> sslContext, std::chrono::milliseconds timeout,
                   http::request<http::string_body>&& request)
      : strand(boost::asio::make_strand(ioContext)), connection(host, port, strand, transportKind, std::move(sslContext)),
        deadline(strand), timeout(timeout), request(std::move(request)) {}

   void start() {
      boost::asio::post(strand, [self = shared_from_this()] { self->asyncRun(); });
   }

   // For the destructor of the client: no callback any more, connection closed.
   void abandon() {
      abandoned = true;
      callback = nullptr;
      connection.abort();
   }

   std::function<void(HttpResult&&)> callback;

   private:
   void asyncRun() {
      if (abandoned) return;
      deadline.expires_after(timeout);
      deadline.async_wait([self = shared_from_this()](const error_code& error) {
         if (!error) self->onTimeout();
      });
      connection.asyncConnect([self = shared_from_this()](const error_code& error, const char* step) { self->onConnectionEstablished(error, step); });
   }

   void onTimeout() {
      if (delivered) return;
      timedOut = true;
      connection.abort();
   }

   // The error a step reports: the deadline's when it has passed.
   error_code stepError(const error_code& error) const { return timedOut ? error_code(boost::asio::error::timed_out) : error; }

   void onConnectionEstablished(const error_code& error, const char* step) {
      if (auto failure = stepError(error)) return fail(step, failure);
      connection.getStream().asyncWriteRequest(request, [self = shared_from_this()](const error_code& error, std::size_t) { self->onWrite(error); });
   }

   void onWrite(const error_code& error) {
      if (auto failure = stepError(error)) return fail("write", failure);
      connection.getStream().asyncReadResponse(readBuffer, parser, [self = shared_from_this()](const error_code& error, std::size_t) { self->onRead(error); });
   }

   void onRead(const error_code& error) {
      if (auto failure = stepError(error)) return fail("read", failure);
      // The response is complete; whatever the shutdown brings (or the deadline cutting it
      // short), it is delivered as read.
      connection.asyncShutdown([self = shared_from_this()] { self->deliverResponse(); });
   }

   void deliverResponse() {
      http::response<http::string_body> response = parser.release();
      HttpResult result;
      const unsigned code = response.result_int();
      result.statusCode = http::int_to_status(code);
      result.failed = code < 200 || code > 299;
      if (result.failed) result.errorMessage = LocalizedString(modulePath, "Received HTTP status code {0}", code);
      result.body = std::move(response.body());
      if (auto field = response.find(http::field::content_type); field != response.end()) result.contentType = std::string(field->value());
      deliver(std::move(result));
   }

   void fail(const char* step, const error_code& error) {
      HttpResult result;
      result.failed = true;
      result.errorMessage = LocalizedString(modulePath, "Error during HTTP communication '{0}': {1}", std::string(step), error.message());
      deliver(std::move(result));
   }

   void deliver(HttpResult&& result) {
      delivered = true;
      deadline.cancel();
      if (abandoned) return;
      // The wrapper unregisters this request before the caller's callback runs.
      auto function = std::move(callback);
      callback = nullptr;
      function(std::move(result));
   }

   boost::asio::strand<boost::asio::io_context::executor_type> strand;
   HttpConnectionImpl connection;
   boost::asio::steady_timer deadline;
   std::chrono::milliseconds timeout;
   boost::beast::flat_buffer readBuffer;
   http::request<http::string_body> request;
   // Keeps the library's limits: 8 MiB of body, 8192 bytes of header.
   http::response_parser<http::string_body> parser;
   bool timedOut = false;
   bool delivered = false;
   bool abandoned = false;
};

}

class HttpsBackend::Impl {
   public:
   Impl(std::string&& host, std::string&& port, boost::asio::io_context& ioContext,
        std::shared_ptr<boost::asio::ssl::context> sslContext, int transportKind, std::chrono::milliseconds requestTimeout)
      : ioContext(ioContext), sslContext(std::move(sslContext)), transportKind(transportKind), host(std::move(host)),
        port(std::move(port)), requestTimeout(requestTimeout) {}

   ~Impl() {
      std::lock_guard lock(mutex);
      for (auto& request : registry) request->abandon();
      registry.clear();
   }

   template <class Headers>
   void sendRequest(http::verb verb, std::string_view target, const Headers& headers, std::string_view contentType,
                    std::string&& body, Callback&& callback) {
      // Refused here: an empty callback would only fail on a network thread.
      if (!callback) throw std::invalid_argument("HttpsBackend::sendRequest(): empty callback");
      // The message is complete before anything is registered, so that the library's refusal of
      // a verb or a body leaves nothing behind.
      http::request<http::string_body> message;
      message.version(11);
      message.method(verb);
      message.target(target);
      message.set(http::field::host, host);
      message.set(http::field::user_agent, "Boost.Beast/277");
      message.set(http::field::content_type, contentType);
      message.set(http::field::cache_control, "no-cache");
      for (const HttpHeader& header : headers) message.set(header.name, header.value);
      message.body() = std::move(body);
      message.prepare_payload();

      auto request = std::make_shared<HttpRequestImpl>(host, port, ioContext, transportKind, sslContext, requestTimeout, std::move(message));
      std::list<std::shared_ptr<HttpRequestImpl>>::iterator position;
      {
         std::lock_guard lock(mutex);
         position = registry.insert(registry.begin(), request);
      }
      request->callback = [this, position, callback = std::move(callback)](HttpResult&& result) {
         {
            std::lock_guard lock(mutex);
            registry.erase(position);
         }
         callback(std::move(result));
      };
      request->start();
   }

   boost::asio::io_context& ioContext;
   std::shared_ptr<boost::asio::ssl::context> sslContext;
   // 0 TLS, 1 plain TCP.
   int transportKind;
   std::string host;
   std::string port;
   std::chrono::milliseconds requestTimeout;
   std::mutex mutex;
   // Requests still in flight, newest first.
   std::list<std::shared_ptr<HttpRequestImpl>> registry;
};

bool HttpHeaderComparator::operator()(const HttpHeader& left, const HttpHeader& right) const {
   return std::lexicographical_compare(left.name.begin(), left.name.end(), right.name.begin(), right.name.end(),
                                       [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
}

HttpsBackend::HttpsBackend(std::string host, std::string port, boost::asio::io_context& ioContext,
                           std::shared_ptr<boost::asio::ssl::context> sslContext, std::chrono::milliseconds requestTimeout)
   : impl(std::make_unique<Impl>(std::move(host), std::move(port), ioContext, std::move(sslContext), 0, requestTimeout)) {}

HttpsBackend::HttpsBackend(std::string host, std::string port, boost::asio::io_context& ioContext, std::chrono::milliseconds requestTimeout)
   : impl(std::make_unique<Impl>(std::move(host), std::move(port), ioContext, nullptr, 1, requestTimeout)) {}

HttpsBackend::~HttpsBackend() = default;

template <class Headers>
void HttpsBackend::sendRequest(http::verb verb, std::string_view target, const Headers& headers, std::string_view contentType,
                               std::string&& body, Callback&& callback) {
   impl->sendRequest(verb, target, headers, contentType, std::move(body), std::move(callback));
}

template void HttpsBackend::sendRequest(http::verb, std::string_view, const std::vector<HttpHeader>&, std::string_view,
                                        std::string&&, Callback&&);
template void HttpsBackend::sendRequest(http::verb, std::string_view, const std::set<HttpHeader, HttpHeaderComparator>&,
                                        std::string_view, std::string&&, Callback&&);

const std::string& HttpsBackend::getHost() const { return impl->host; }

std::shared_ptr<boost::asio::ssl::context> HttpsBackend::createSslContext(CertificateVerification verification) {
   auto context = telemetry::makeTls12ClientContext();
   if (verification == CertificateVerification::systemRoots) {
      telemetry::addSystemRootCertificates(context->native_handle());
      context->set_verify_mode(boost::asio::ssl::verify_peer);
   } else if (verification == CertificateVerification::none) {
      context->set_verify_mode(boost::asio::ssl::verify_none);
      logging::Log log(logging::Level::warning, "https-certificate-verification-disabled");
      if (log.active) {
         log.writer().objectEntry("message");
         log.writer().stringValue("TLS peers are not verified; any certificate is accepted.");
      }
   }
   return context;
}

bool isValidUriPath(std::string_view path) {
   if (path.empty() || path.front() != '/') return false;
   return std::all_of(path.begin(), path.end(), [](char c) {
      const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      return alphanumeric || c == '%' || c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
   });
}

}
