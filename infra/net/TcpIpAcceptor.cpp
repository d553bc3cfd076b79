// TCP acceptor: exclusive listening socket, strand-serialised accept loop and blocking accept.
#include "infra/net/TcpIpAcceptor.hpp"

#include "infra/net/SystemErrors.hpp"
#include "infra/net/TcpIpCommunicator.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/v6_only.hpp>

namespace norda {

using net::throwSystemError;

TcpIpAcceptor::TcpIpAcceptor(boost::asio::io_context& context, const boost::asio::ip::tcp::endpoint& requested,
   AcceptHandler handler, ContextChooser chooser)
   : Acceptor(context, std::move(handler)), endpoint(requested), chooser(std::move(chooser)), peer(std::in_place, context),
     acceptor(context) {
   boost::system::error_code error;
   acceptor.open(requested.protocol(), error);
   if (error) throwSystemError(error, "TcpIpAcceptor(): acceptor::open()");
   if (requested.address().is_v6()) {
      // Set explicitly: the system default (net.ipv6.bindv6only) would let this socket take
      // IPv4 clients as mapped addresses, and the IPv4 acceptor of the same port could not bind.
      acceptor.set_option(boost::asio::ip::v6_only(true), error);
      if (error) throwSystemError(error, "TcpIpAcceptor(): acceptor::set_option(v6_only)");
   }
   // A restart binds its port while connections of the previous run linger in TIME_WAIT. On this
   // system address reuse never lets a second socket listen on a port one listens on already,
   // so the port stays exclusive.
   acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
   if (error) throwSystemError(error, "TcpIpAcceptor(): acceptor::set_option(reuse_address)");
   acceptor.bind(requested, error);
   if (error) throwSystemError(error, "TcpIpAcceptor(): acceptor::bind()");
   acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
   if (error) throwSystemError(error, "TcpIpAcceptor(): acceptor::listen()");
   endpoint = acceptor.local_endpoint(error);
   if (error) throwSystemError(error, "TcpIpAcceptor(): acceptor::local_endpoint()");
   std::string address = requested.address().to_string();
   endpointText = (requested.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(requested.port());
}

TcpIpAcceptor::~TcpIpAcceptor() {
   closing.store(true);
   boost::system::error_code ignored;
   acceptor.close(ignored);
   peer->close(ignored);
}

void TcpIpAcceptor::startAccept() {
   if (chooser) peer.emplace(chooser());
   acceptor.async_accept(*peer,
      boost::asio::bind_executor(strand, [this](const boost::system::error_code& error) { onAccept(error); }));
}

void TcpIpAcceptor::onAccept(const boost::system::error_code& acceptError) {
   // A peer that gave up before it was accepted is nobody's business.
   if (acceptError == boost::asio::error::connection_aborted && !closing.load() && acceptor.is_open()) {
      startAccept();
      return;
   }
   std::error_code error = acceptError;
   if (error && !closing.load() && acceptor.is_open() && pauseOnShortage(error)) return;
   std::unique_ptr<Communicator> communicator;
   if (!error) {
      endShortage();
      try {
         communicator = std::make_unique<TcpIpCommunicator>(std::move(*peer));
      } catch (const std::system_error& failure) {
         error = failure.code();
      }
   }
   bool canceled = error.category() == std::generic_category() && error.value() == static_cast<int>(std::errc::operation_canceled);
   bool continuing = !closing.load() && acceptor.is_open() && !canceled;
   handler(error, std::move(communicator), continuing);
   if (continuing) startAccept();
}

std::unique_ptr<Communicator> TcpIpAcceptor::accept(std::chrono::milliseconds timeout, std::error_code& error) {
   auto outcome = std::make_shared<std::error_code>(pendingMarker());
   acceptor.async_accept(*peer, [outcome](const boost::system::error_code& result) { *outcome = result; });
   awaitWithTimeout(timeout, outcome, [this] {
      boost::system::error_code ignored;
      acceptor.cancel(ignored);
   });
   error = *outcome;
   if (error) return nullptr;
   return std::make_unique<TcpIpCommunicator>(std::move(*peer));
}

void TcpIpAcceptor::close() {
   closing.store(true);
   cancelPause();
   boost::system::error_code error;
   acceptor.close(error);
   if (error) throwSystemError(error, "TcpIpAcceptor::close()");
}

}
