// Reporting the server's endpoint to the process that started it, and shutting down when that process hangs up.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class IPC_ConnectionDescriptor;

namespace norda {
class Acceptor;
class Communicator;
}

namespace server {

class Options;
class ServerInfo;

// The message sent on the callback connection: one byte N + 1, the N bytes of the text, a
// zero byte. Texts over 254 bytes do not fit the length byte. When NORDA_CALLBACK_TOKEN is set,
// a second message of the same form carries its value after the first.
std::string buildCallbackMessage(const std::string& replyText);

// Arms the one-byte read that notices the end of the callback connection; every byte read is
// dropped and the read armed again; the end raises SIGINT.
void threadShutdownOnClosedEndpoint(std::shared_ptr<norda::Communicator> communicator);

// Everything but the watch happens in the constructor, on the caller's thread; the outcome is
// in succeeded. The watch runs on a thread and I/O context of its own, started by
// watchForHangUp once a hang-up can shut the server down gracefully.
class CallbackConnection {
   public:
   // The destination from --callback-connection, else --callback-address with --callback-port,
   // else none (succeeded at once).
   CallbackConnection(ServerInfo& serverInfo, const Options& options);
   // With a parsed destination, or none.
   CallbackConnection(const std::vector<std::unique_ptr<norda::Acceptor>>& acceptors,
      std::unique_ptr<IPC_ConnectionDescriptor> destination);
   // Stops the watch without raising SIGINT and closes the connection.
   ~CallbackConnection();
   CallbackConnection(const CallbackConnection&) = delete;
   CallbackConnection& operator=(const CallbackConnection&) = delete;

   // Starts the watch of a connection that was sent its reply; does nothing otherwise.
   void watchForHangUp();

   bool succeeded = false;

   private:
   void connectAndSend(const std::vector<std::unique_ptr<norda::Acceptor>>& acceptors,
      const IPC_ConnectionDescriptor& destination);

   std::optional<boost::asio::io_context> context;
   bool watchReady = false;
   std::thread watch;
};

}
