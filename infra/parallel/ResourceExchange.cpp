// Broadcast and reception of the resource values datagram on the loopback network.
#include "infra/parallel/ResourceExchange.hpp"

#include <boost/asio/socket_base.hpp>

#include <cstdlib>
#include <cstring>

namespace norda {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
const asio::ip::address_v4 loopbackBroadcast = asio::ip::make_address_v4("127.255.255.255");
}

void RunWithTerminateHandler(std::terminate_handler handler, const std::function<void()>& body) {
   if (!handler) {
      body();
      return;
   }
   try {
      body();
   } catch (...) {
      handler();
      std::abort();
   }
}

IpcWorker::IpcWorker(uint16_t port, ValuesCallback valuesCallback, LogCallback logCallback, std::terminate_handler terminateHandler)
   : listenSocket(receiveContext), sendSocket(sendContext), broadcastEndpoint(loopbackBroadcast, port),
     valuesCallback(std::move(valuesCallback)), logCallback(std::move(logCallback)), terminateHandler(terminateHandler) {
   sendSocket.open(udp::v4());
   sendSocket.set_option(asio::socket_base::broadcast(true));
   listenSocket.open(udp::v4());
   // Every server process on the machine binds the same port.
   listenSocket.set_option(asio::socket_base::reuse_address(true));
   // A socket bound to 127.0.0.1 receives no broadcasts on this platform; one bound to the
   // loopback broadcast address receives exactly the datagrams sent there, which only local
   // processes can send.
   listenSocket.bind(broadcastEndpoint);
   listener = std::thread([this] { RunWithTerminateHandler(this->terminateHandler, [this] { ListenerMain(); }); });
}

IpcWorker::~IpcWorker() {
   receiveContext.stop();
   if (listener.joinable()) listener.join();
}

void IpcWorker::ListenerMain() {
   StartReceive();
   receiveContext.run();
   boost::system::error_code ignored;
   listenSocket.shutdown(udp::socket::shutdown_both, ignored);
   listenSocket.close(ignored);
   logCallback("Resource Manager: listening thread has stopped");
}

void IpcWorker::StartReceive() {
   listenSocket.async_receive_from(asio::buffer(receiveBuffer), senderEndpoint,
                                   [this](const boost::system::error_code& error, std::size_t bytes) { OnReceive(error, bytes); });
}

void IpcWorker::OnReceive(const boost::system::error_code& error, std::size_t bytes) {
   if (error) {
      logCallback("Resource Manager: socket error: " + error.message());
      return;
   }
   // Any local process can send to the port, so a datagram that is not a record is rejected
   // and receiving goes on; an empty one included, which would otherwise silence the listener.
   auto sender = senderEndpoint.address();
   if (sender.is_v4() && sender.to_v4() == asio::ip::address_v4::loopback()) {
      if (bytes == sizeof(ResourceValues)) {
         ResourceValues values;
         std::memcpy(&values, receiveBuffer.data(), sizeof(values));
         valuesCallback(values);
      } else {
         logCallback("Resource Manager: rejected invalid network packet from: " + sender.to_string());
      }
   }
   StartReceive();
}

void IpcWorker::Broadcast(const ResourceValues& values) {
   boost::system::error_code error;
   sendSocket.send_to(asio::buffer(&values, sizeof(values)), broadcastEndpoint, 0, error);
   if (error) logCallback("Failed to broadcast resource values to " + std::to_string(broadcastEndpoint.port()) + ": " + error.message());
}

}
