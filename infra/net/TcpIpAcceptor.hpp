// The listener on one TCP endpoint (one address of one family).
#pragma once

#include "infra/net/Acceptor.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <optional>

namespace norda {

class TcpIpAcceptor final : public Acceptor {
   public:
   // Opens, binds for exclusive use (address reuse only past TIME_WAIT; an IPv6 socket takes IPv6 only) and
   // listens; std::system_error "TcpIpAcceptor(): acceptor::<call>()" on failure.
   // The loop each accepted socket is given to: the acceptor's own without a chooser.
   using ContextChooser = std::function<boost::asio::io_context&()>;

   TcpIpAcceptor(boost::asio::io_context& context, const boost::asio::ip::tcp::endpoint& endpoint, AcceptHandler handler,
      ContextChooser chooser = nullptr);
   ~TcpIpAcceptor() override;

   void startAccept() override;
   std::unique_ptr<Communicator> accept(std::chrono::milliseconds timeout, std::error_code& error) override;
   // An outstanding accept completes: the handler gets an error and continuing false.
   void close() override;
   // The requested address and port, IPv6 in brackets; a requested port 0 stays 0.
   std::string getEndpointText() override { return endpointText; }

   // Of the bound endpoint: the port the system chose for a requested 0.
   uint16_t getLocalPort() const { return endpoint.port(); }
   std::string getLocalAddress() const { return endpoint.address().to_string(); }

   private:
   void onAccept(const boost::system::error_code& error);

   boost::asio::ip::tcp::endpoint endpoint;
   std::string endpointText;
   ContextChooser chooser;
   // Empty between accepts: every accepted socket moves into its communicator.
   std::optional<boost::asio::ip::tcp::socket> peer;
   boost::asio::ip::tcp::acceptor acceptor;
   // Set before the listening socket closes: the aborted accept may complete on another
   // thread before the socket object itself reads as closed.
   std::atomic<bool> closing{false};
};

}
