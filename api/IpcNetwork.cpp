// The event loop of the inter-process channel.
#include "api/IpcNetwork.hpp"

#include <cstdlib>
#include <stdexcept>

namespace nordaapi {

IPC_Network& IPC_Network::Instance() {
   static IPC_Network* network = [] {
      auto* made = new IPC_Network;
      std::atexit(EndAtExit);
      return made;
   }();
   return *network;
}

void IPC_Network::EndAtExit() { Instance().End(); }

IPC_Network::IPC_Network() : guard(boost::asio::make_work_guard(context)) {
   thread = std::thread([this] {
      // A completion that fails (out of memory while it takes a connection) loses only what it
      // was handling; the loop goes on for every other socket.
      for (;;) {
         try {
            context.run();
            return;
         } catch (const std::exception&) {
         }
      }
   });
}

void IPC_Network::End() {
   guard.reset();
   context.stop();
   if (thread.joinable()) thread.join();
}

std::unique_ptr<IPC_Stream> IPC_Network::NewSocket() { return std::make_unique<IPC_Stream>(context); }

std::unique_ptr<IPC_Acceptor> IPC_Network::NewAcceptor() { return std::make_unique<IPC_Acceptor>(context); }

std::unique_ptr<boost::asio::steady_timer> IPC_Network::NewTimer() {
   return std::make_unique<boost::asio::steady_timer>(context);
}

std::unique_ptr<IPC_Resolution> IPC_Network::Resolve(const std::string& host, uint16_t port) {
   auto resolution = std::make_unique<IPC_Resolution>();
   resolution->host = host;
   resolution->port = port;
   boost::asio::ip::tcp::resolver resolver(context);
   auto results = resolver.resolve(host, std::to_string(port), boost::asio::ip::resolver_base::numeric_service,
      resolution->error);
   if (!resolution->error)
      for (const auto& entry : results) resolution->endpoints.push_back(entry.endpoint());
   if (resolution->error || resolution->endpoints.empty())
      throw std::runtime_error("IPC_Network::Resolve(hostname=\"" + host + "\"): " +
         (resolution->error ? resolution->error.message() : std::string("null host address list")));
   return resolution;
}

}
