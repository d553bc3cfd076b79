// The communicator of one TCP connection, optionally switched to TLS.
#pragma once

#include "infra/net/Communicator.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>

namespace norda {

class TcpIpCommunicator final : public Communicator {
   public:
   // Sets TCP_NODELAY; on failure std::system_error and the socket is closed.
   explicit TcpIpCommunicator(boost::asio::ip::tcp::socket&& socket);
   // Closes the socket if still open, ignoring errors.
   ~TcpIpCommunicator() override;

   // From then on every transfer goes through the TLS stream. Bytes received ahead in the clear (sent
   // before the server's answer to the request) end the handshake at once with the protocol error:
   // they were never protected, and taking them as if they were is what an attacker in the middle wants.
   void startSSL(boost::asio::ssl::context& context, Continuation&& continuation) override;
   bool isSSL() const override { return tls != nullptr; }
   void cancel() override;
   std::optional<PeerCredentials> obtainPeerCredentials() override { return std::nullopt; }
   std::string getLocalAddress() override;
   uint16_t getLocalPort() override;
   std::string getRemoteAddress() override;
   uint16_t getRemotePort() override;
   // Shuts down both directions, then closes; no TLS close message. Does nothing when closed.
   void close() override;
   // Without TLS: whether bytes were received ahead or the socket holds some. With TLS false: the
   // stream's own buffer and records are not counted.
   bool hasInputWaiting() override;

   protected:
   std::error_code readImpl(void* data, std::size_t size) override;
   std::error_code writeImpl(const void* data, std::size_t size) override;
   void asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) override;
   void asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) override;

   private:
   // Moves up to size bytes received ahead into data; returns how many.
   std::size_t takeReceivedAhead(void* data, std::size_t size) noexcept;

   boost::asio::ip::tcp::socket socket;
   std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls;
   // Without TLS, a small read tried at once receives what the socket holds, up to this buffer's size,
   // and later reads take their bytes from here first: a message's header and body, or the messages a
   // client sends together, then cost one receive rather than one each. Made on first use.
   std::unique_ptr<char[]> receivedAhead;
   std::size_t receivedAheadBegin = 0;
   std::size_t receivedAheadEnd = 0;
};

}
