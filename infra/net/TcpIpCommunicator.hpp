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

   // From then on every transfer goes through the TLS stream.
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
   // Without TLS: whether the socket holds received bytes. With TLS false: the stream's own buffer
   // and records are not counted.
   bool hasInputWaiting() override;

   protected:
   std::error_code readImpl(void* data, std::size_t size) override;
   std::error_code writeImpl(const void* data, std::size_t size) override;
   void asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) override;
   void asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) override;

   private:
   boost::asio::ip::tcp::socket socket;
   std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls;
};

}
