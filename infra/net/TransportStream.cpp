// The stream one HTTP/1.1 exchange runs over: TLS on TCP or plain TCP, chosen by a transport kind.
// Beast's parser (included through the header) trips a false maybe-uninitialized warning on its
// optional content length in sanitizer builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "infra/net/TransportStream.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace norda::telemetry {

namespace http = boost::beast::http;

namespace {

// The HTTP transfers, the same over either stream; Derived holds the stream as `stream`.
template <class Derived>
class HttpTransfers : public TransportStream {
   public:
   void asyncWriteResponse(http::response<http::dynamic_body>& response, TransferHandler handler) override {
      http::async_write(stream(), response, std::move(handler));
   }
   void asyncWriteRequest(http::request<http::string_body>& request, TransferHandler handler) override {
      http::async_write(stream(), request, std::move(handler));
   }
   // The read may take in bytes beyond the end of this message. They stay in the buffer, so the
   // next read on the same connection needs the same buffer.
   void asyncReadRequest(boost::beast::flat_buffer& buffer, http::request<http::dynamic_body>& request,
                         TransferHandler handler) override {
      http::async_read(stream(), buffer, request, std::move(handler));
   }
   // Taking the parser by its base class leaves the body type and limits to the caller. The read
   // completes once the parser has the whole message or an error occurs.
   void asyncReadResponse(boost::beast::flat_buffer& buffer, http::basic_parser<false>& parser,
                          TransferHandler handler) override {
      http::async_read(stream(), buffer, parser, std::move(handler));
   }

   private:
   // The cast is valid because each stream class passes itself as Derived. The member is private
   // there, hence the friend declarations, and it does not exist yet while this base is being
   // constructed.
   auto& stream() { return static_cast<Derived&>(*this).stream; }
};

class SslStream final : public HttpTransfers<SslStream> {
   public:
   // The parameter is already moved from when the stream is built, so this->context is needed to
   // reach the member. A null context must not be passed, as it is dereferenced here.
   SslStream(const boost::asio::any_io_executor& executor, std::shared_ptr<boost::asio::ssl::context> context)
      : context(std::move(context)), stream(executor, *this->context) {}

   boost::asio::ip::tcp::socket& socket() override { return stream.next_layer(); }

   // Must be called before the handshake, because the server name travels in the client's first
   // message.
   void setVerifyHostName(std::string_view hostName) override {
      const std::string host(hostName);
      boost::system::error_code error;
      stream.set_verify_callback(boost::asio::ssl::host_name_verification(host), error);
      if (error) throw boost::system::system_error(error, "set_verify_callback");
      // Server name indication carries DNS names only, never address literals.
      boost::asio::ip::make_address(host, error);
      // An error here means that the text did not parse as an address, so it is a DNS name:
      // "example.com" sets the error and is sent, an IPv4 literal clears it and is not. OpenSSL
      // copies the name, so the local string may go afterwards.
      if (error && !host.empty() && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
         throw boost::system::system_error(boost::system::error_code(static_cast<int>(ERR_get_error()),
                                                                     boost::asio::error::get_ssl_category()),
                                           "SSL_set_tlsext_host_name");
   }

   void asyncHandshake(boost::asio::ssl::stream_base::handshake_type type, StepHandler handler) override {
      stream.async_handshake(type, std::move(handler));
   }
   // Completion waits for the peer's close_notify too, so a silent peer keeps it pending until the
   // caller closes the socket.
   void asyncShutdown(StepHandler handler) override { stream.async_shutdown(std::move(handler)); }

   private:
   friend class HttpTransfers<SslStream>;

   // Declared first so that the TLS state and the socket go before the context.
   std::shared_ptr<boost::asio::ssl::context> context;
   boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream;
};

class TcpStream final : public HttpTransfers<TcpStream> {
   public:
   explicit TcpStream(const boost::asio::any_io_executor& executor) : stream(executor) {}

   boost::asio::ip::tcp::socket& socket() override { return stream.socket(); }
   void setVerifyHostName(std::string_view) override {}
   // With nothing to negotiate, the handler runs inside this call, before it returns, unlike on
   // TLS. A caller must not hold a lock that the handler takes, nor count on later statements
   // running first.
   void asyncHandshake(boost::asio::ssl::stream_base::handshake_type, StepHandler handler) override {
      handler(boost::system::error_code());
   }
   void asyncShutdown(StepHandler handler) override {
      boost::system::error_code error;
      // The socket stays open after this and is still the caller's to close. A failure, such as a
      // peer already gone, goes to the handler instead of being thrown.
      stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
      handler(error);
   }

   private:
   friend class HttpTransfers<TcpStream>;

   boost::beast::tcp_stream stream;
};

}

std::unique_ptr<TransportStream> makeTransportStream(const boost::asio::any_io_executor& executor, int transportKind,
                                                     std::shared_ptr<boost::asio::ssl::context> context) {
   // Only 0 selects TLS, so 1 and -1 both give plain TCP.
   if (transportKind == 0) return std::make_unique<SslStream>(executor, std::move(context));
   return std::make_unique<TcpStream>(executor);
}

}
