// The stream one HTTP/1.1 exchange runs over: TLS on TCP or plain TCP, chosen by a transport kind.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace boost::asio::ssl {
class context;
}

namespace norda::telemetry {

// The caller owns messages, buffers and parsers until the completion has run; the stream sets
// no deadline of its own, and completions run on the executor the stream was made with.
class TransportStream {
   public:
   using StepHandler = std::function<void(const boost::system::error_code&)>;
   using TransferHandler = std::function<void(const boost::system::error_code&, std::size_t)>;

   virtual ~TransportStream() = default;

   // The TCP socket under the stream; the caller connects and closes it.
   virtual boost::asio::ip::tcp::socket& socket() = 0;
   // On TLS: the peer certificate must also match this host name (when the context verifies
   // peers), and a host name that is not an address literal is sent as server name indication.
   virtual void setVerifyHostName(std::string_view hostName) = 0;
   virtual void asyncHandshake(boost::asio::ssl::stream_base::handshake_type type, StepHandler handler) = 0;
   virtual void asyncWriteResponse(boost::beast::http::response<boost::beast::http::dynamic_body>& response,
                                   TransferHandler handler) = 0;
   virtual void asyncWriteRequest(boost::beast::http::request<boost::beast::http::string_body>& request,
                                  TransferHandler handler) = 0;
   virtual void asyncReadRequest(boost::beast::flat_buffer& buffer,
                                 boost::beast::http::request<boost::beast::http::dynamic_body>& request,
                                 TransferHandler handler) = 0;
   virtual void asyncReadResponse(boost::beast::flat_buffer& buffer, boost::beast::http::basic_parser<false>& parser,
                                  TransferHandler handler) = 0;
   // TLS close_notify exchange, or a shutdown of both directions of the TCP socket.
   virtual void asyncShutdown(StepHandler handler) = 0;
};

// Kind 0: TLS over the given context (kept alive by the stream); any other kind: plain TCP, the
// context unused.
std::unique_ptr<TransportStream> makeTransportStream(const boost::asio::any_io_executor& executor, int transportKind,
                                                     std::shared_ptr<boost::asio::ssl::context> context);

}
