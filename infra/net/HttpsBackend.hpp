// The asynchronous HTTP/1.1 client over TLS or plain TCP: one fresh connection and one result per request.
#pragma once

#include "infra/util/LocalizedString.hpp"

#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}

namespace norda {

// A header field a caller adds to a request; the name is sent as given.
struct HttpHeader {
   std::string name;
   std::string value;
};

// Orders headers by name alone, as unsigned byte strings; names differing in case are different.
struct HttpHeaderComparator {
   bool operator()(const HttpHeader& left, const HttpHeader& right) const;
};

// The outcome of one request.
struct HttpResult {
   // The response's status when it is a standard code; unknown (0) for any other code and
   // when no response was read.
   boost::beast::http::status statusCode = boost::beast::http::status::unknown;
   // False only for a response with a status from 200 to 299.
   bool failed = false;
   // Empty unless failed.
   LocalizedString errorMessage;
   std::string body;
   // The response's "Content-Type", or empty.
   std::string contentType;
};

// One client per remote endpoint. Every request resolves the host again, opens its own
// connection and ends with exactly one call of its callback on a thread of the I/O context.
// The whole request (resolve, connect, handshake, write, read, shutdown) has a deadline, so that
// requests to a peer that stops answering cannot pile up.
class HttpsBackend {
   public:
   enum class CertificateVerification : uint8_t { none = 0, systemRoots = 1 };
   using Callback = std::function<void(HttpResult&&)>;

   static constexpr std::chrono::milliseconds defaultRequestTimeout{30000};

   // A TLS client (transport kind 0). Peers are verified as the context says, and their
   // certificate must name host.
   HttpsBackend(std::string host, std::string port, boost::asio::io_context& ioContext,
                std::shared_ptr<boost::asio::ssl::context> sslContext,
                std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
   // A plain-TCP client (transport kind 1).
   HttpsBackend(std::string host, std::string port, boost::asio::io_context& ioContext,
                std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
   HttpsBackend(const HttpsBackend&) = delete;
   HttpsBackend& operator=(const HttpsBackend&) = delete;
   // Destroy only when no request is outstanding or after the I/O context has stopped; the
   // callbacks of requests still registered are never called.
   ~HttpsBackend();

   // Starts the request and returns; an empty callback throws std::invalid_argument. Headers is a std::vector of
   // HttpHeader or a std::set of them ordered by HttpHeaderComparator; a caller header replaces
   // a built-in one of the same name (in any letter case). The verb unknown and a TRACE request
   // with a body throw std::invalid_argument before anything is sent. Safe from any thread.
   template <class Headers>
   void sendRequest(boost::beast::http::verb verb, std::string_view target, const Headers& headers,
                    std::string_view contentType, std::string&& body, Callback&& callback);

   // The host exactly as given; the "Host" field carries it without the port.
   const std::string& getHost() const;

   // A TLS 1.2 client context. systemRoots verifies peers against the system's root
   // certificates; none verifies nothing and logs the warning "https-certificate-verification-disabled".
   static std::shared_ptr<boost::asio::ssl::context> createSslContext(CertificateVerification verification);

   class Impl;

   private:
   std::unique_ptr<Impl> impl;
};

// True for a non-empty path starting with "/" made of ASCII letters, digits and "%-./_~".
bool isValidUriPath(std::string_view path);

}
