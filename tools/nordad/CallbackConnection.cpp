// The callback connection: choosing the reply, connecting with back-off, sending it and watching the line.
#include "tools/nordad/CallbackConnection.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/net/ConnectionDescriptor.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/net/HostNameResolution.hpp"
#include "infra/net/NamedPipe.hpp"
#include "infra/net/NamedPipeAcceptor.hpp"
#include "infra/net/NamedPipeCommunicator.hpp"
#include "infra/net/TcpIpAcceptor.hpp"
#include "infra/net/TcpIpCommunicator.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/ServerInfo.hpp"

#include <boost/asio/post.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace server {

using norda::logging::Level;
using norda::logging::Log;

namespace {

// Tells the starting process where the server can be reached, then treats the end of that
// connection as a request to shut down. Control runs from a constructor through connectAndSend,
// which picks an acceptor's address as the reply, connects with retries, writes the framed reply
// and queues the hang-up watch on the object's own I/O context. Nothing runs that context until
// watchForHangUp starts its thread, so the queued work waits there and meanwhile keeps the
// connection open. Callers read succeeded after construction; the destructor stops the context and
// joins the thread before it frees the context.
constexpr const char* modulePath = "tools/nordad/CallbackConnection";
// Between attempts the wait doubles from 2 ms to 2048 ms, so the eleven waits add up to 4094 ms,
// plus whatever the connects themselves take. The twelfth failure is final and has no wait after
// it.
constexpr unsigned connectAttempts = 12;

// Takes the first acceptor of each kind and prefers the one matching the destination's kind, so a
// pipe destination is answered with the pipe even when a TCP acceptor comes first in the list. The
// other kind is the fallback. Null means neither kind is present, or the destination is of another
// kind, and connectAndSend then gives up before connecting.
std::unique_ptr<IPC_ConnectionDescriptor> chooseReply(const std::vector<std::unique_ptr<norda::Acceptor>>& acceptors,
   const IPC_ConnectionDescriptor& destination) {
   norda::TcpIpAcceptor* tcp = nullptr;
   norda::NamedPipeAcceptor* pipe = nullptr;
   for (const auto& acceptor : acceptors) {
      if (!tcp) tcp = dynamic_cast<norda::TcpIpAcceptor*>(acceptor.get());
      if (!pipe) pipe = dynamic_cast<norda::NamedPipeAcceptor*>(acceptor.get());
   }
   // Both lambdas dereference their pointer unchecked, so they may only be called after the test
   // for that acceptor.
   auto fromTcp = [&]() -> std::unique_ptr<IPC_ConnectionDescriptor> {
      return std::make_unique<IPC_SocketConnectionDescriptor>(tcp->getLocalAddress(), tcp->getLocalPort());
   };
   auto fromPipe = [&]() -> std::unique_ptr<IPC_ConnectionDescriptor> {
      return std::make_unique<IPC_NamedPipeConnectionDescriptor>(pipe->getEndpointText());
   };
   if (dynamic_cast<const IPC_SocketConnectionDescriptor*>(&destination)) {
      if (tcp) return fromTcp();
      if (pipe) return fromPipe();
   } else if (dynamic_cast<const IPC_NamedPipeConnectionDescriptor*>(&destination)) {
      if (pipe) return fromPipe();
      if (tcp) return fromTcp();
   }
   return nullptr;
}

// One attempt over all addresses of the destination: returns a connected communicator or throws,
// which the retry loop in connectAndSend relies on. A descriptor that is neither pipe nor socket
// makes the reference cast throw std::bad_cast.
std::unique_ptr<norda::Communicator> connectOnce(boost::asio::io_context& context,
   const IPC_ConnectionDescriptor& destination) {
   if (auto* pipe = dynamic_cast<const IPC_NamedPipeConnectionDescriptor*>(&destination))
      return std::make_unique<norda::NamedPipeCommunicator>(norda::NamedPipe::connect(context, pipe->pipeName()));
   const auto& tcp = dynamic_cast<const IPC_SocketConnectionDescriptor&>(destination);
   std::vector<boost::asio::ip::tcp::endpoint> endpoints;
   // Localhost skips the resolver and tries IPv6 loopback before IPv4, so a starter listening on
   // only one of them is still reached.
   if (tcp.isLocalhost()) {
      endpoints.emplace_back(boost::asio::ip::make_address("::1"), tcp.port());
      endpoints.emplace_back(boost::asio::ip::make_address("127.0.0.1"), tcp.port());
   } else {
      boost::asio::ip::tcp::resolver resolver(context);
      for (const auto& resolved : norda::resolveTcpEndpoints(resolver, tcp.host(), tcp.port()))
         endpoints.push_back(resolved.endpoint());
   }
   // Starts as host_not_found so that an empty endpoint list still throws a meaningful error;
   // otherwise the error of the last endpoint tried is the one reported.
   boost::system::error_code last = boost::asio::error::host_not_found;
   for (const auto& endpoint : endpoints) {
      // Each endpoint gets a fresh socket, because it is opened for that endpoint's protocol and a
      // failed one is not reused.
      boost::asio::ip::tcp::socket socket(context);
      boost::system::error_code error;
      socket.open(endpoint.protocol(), error);
      if (!error) socket.connect(endpoint, error);
      if (!error) return std::make_unique<norda::TcpIpCommunicator>(std::move(socket));
      last = error;
   }
   throw std::system_error(static_cast<std::error_code>(last), "boost::asio::connect()");
}

double secondsSince(const norda::Timestamp& start) {
   return norda::Timestamp::now().delta(start) / 1000.0;
}

}

std::string buildCallbackMessage(const std::string& replyText) {
   // The length byte counts the text and its zero byte but not itself, so 254 characters give 255,
   // the most a byte can hold. A text of 9 characters gives a length byte of 10 and 11 bytes in
   // all.
   if (replyText.size() > 254) throw std::length_error("socket descriptor too long");
   std::string message;
   message.reserve(replyText.size() + 2);
   message.push_back(static_cast<char>(replyText.size() + 1));
   message += replyText;
   message.push_back('\0');
   return message;
}

// The first function runs when a byte arrived and arms the next read, the second when the read
// failed. Capturing communicator and scratch in the first keeps the connection and the one-byte
// buffer alive while the read is pending.
void threadShutdownOnClosedEndpoint(std::shared_ptr<norda::Communicator> communicator) {
   auto scratch = std::make_shared<unsigned char>(0);
   norda::Communicator* target = communicator.get();
   norda::Continuation continuation(std::make_unique<norda::Continuation::Function>([communicator, scratch] {
      threadShutdownOnClosedEndpoint(communicator);
   }),
      std::make_unique<norda::Continuation::Function>([] {
         { Log log(Level::info, "monitor-endpoint-initiate-shutdown"); }
         std::raise(SIGINT);
      }),
      "CallbackConnectionCheck", norda::logging::LogContext(), nullptr);
   target->asyncRead(scratch.get(), 1, std::move(continuation));
}

CallbackConnection::CallbackConnection(ServerInfo& serverInfo, const Options& options) {
   std::unique_ptr<IPC_ConnectionDescriptor> destination;
   // --callback-connection wins over the port option when both are given. A text that does not
   // parse ends the constructor with succeeded still false, without falling back to the port.
   if (options.callbackConnection.wasSpecified()) {
      try {
         destination = IPC_ConnectionDescriptor::parse(options.callbackConnection.get());
      } catch (const std::logic_error& error) {
         Log log(Level::fatal, "startup-error");
         if (log.active) {
            writeEntry(log, "msg", "error parsing --callback-connection");
            writeEntry(log, "callback-connection", options.callbackConnection.get());
            log << error;
         }
         return;
      }
   } else if (options.callbackPort.wasSpecified()) {
      destination = std::make_unique<IPC_SocketConnectionDescriptor>(options.callbackAddress.get(),
         static_cast<uint16_t>(options.callbackPort.get()));
   }
   // Having nobody to call back counts as success. The context stays empty, so watchForHangUp and
   // the destructor have nothing to do.
   if (!destination) {
      succeeded = true;
      return;
   }
   connectAndSend(serverInfo.getAcceptors(), *destination);
}

CallbackConnection::CallbackConnection(const std::vector<std::unique_ptr<norda::Acceptor>>& acceptors,
   std::unique_ptr<IPC_ConnectionDescriptor> destination) {
   if (!destination) {
      succeeded = true;
      return;
   }
   connectAndSend(acceptors, *destination);
}

CallbackConnection::~CallbackConnection() {
   // The order matters: a pending read would keep run() from returning, so stop comes before join,
   // and the thread uses the context, so the reset comes last. Resetting also destroys handlers
   // that never ran, along with their hold on the connection.
   if (context) context->stop();
   if (watch.joinable()) watch.join();
   context.reset();
}

void CallbackConnection::connectAndSend(const std::vector<std::unique_ptr<norda::Acceptor>>& acceptors,
   const IPC_ConnectionDescriptor& destination) {
   context.emplace(1);
   std::unique_ptr<IPC_ConnectionDescriptor> reply = chooseReply(acceptors, destination);
   if (!reply) {
      Log log(Level::fatal, "callback-missing-acceptor");
      if (log.active) {
         writeEntry(log, "callback-destination", destination.toString());
         writeEntry(log, "msg",
            "No matching acceptor found for the connection scheme of the callback destination. Specify one with "
            "--listen-connection.");
      }
      return;
   }
   {
      Log log(Level::info, "callback-send-begin");
      if (log.active) {
         writeEntry(log, "callback-destination", destination.toString());
         writeEntry(log, "callback-reply", reply->toString());
      }
   }
   // "callback-send-end" carries the phases reached and is written on every path from here.
   norda::Timestamp start = norda::Timestamp::now();
   norda::Timestamp phaseStart = start;
   std::optional<double> connectSeconds, sendSeconds;
   std::string localAddress, remoteAddress;
   uint16_t localPort = 0, remotePort = 0;
   bool connected = false;
   // Captures by reference and logs only what has been filled in by the time it is called, so a
   // failed connect shows just the total time.
   auto writeEnd = [&] {
      Log log(Level::info, "callback-send-end");
      if (!log.active) return;
      if (connectSeconds) {
         log.writer().objectEntry("elapsed-connect");
         log.writer().doubleValue(*connectSeconds);
      }
      if (connected) {
         writeEntry(log, "local-address", localAddress);
         log.writer().objectEntry("local-port");
         log.writer().uintValue(localPort);
         writeEntry(log, "remote-address", remoteAddress);
         log.writer().objectEntry("remote-port");
         log.writer().uintValue(remotePort);
      }
      if (sendSeconds) {
         log.writer().objectEntry("elapsed-send");
         log.writer().doubleValue(*sendSeconds);
      }
      log.writer().objectEntry("elapsed");
      log.writer().doubleValue(secondsSince(start));
   };
   // Ends every failure up to and including the connect phase, also an overlong reply or token,
   // which throws before the first attempt and is not retried.
   auto finalFailure = [&](const std::string& text) {
      std::cerr << norda::LocalizedString(modulePath, "Error: Unable to connect to callback endpoint '{0}': {1}",
                      destination.toString(), text)
                      .original()
                << std::endl;
      {
         Log log(Level::fatal, "callback-send-error");
         if (log.active) writeEntry(log, "error-msg", text);
      }
      writeEnd();
   };

   std::shared_ptr<norda::Communicator> communicator;
   std::string message;
   try {
      message = buildCallbackMessage(reply->toString());
      // A starter that listens where others may connect proves with its token that the reply
      // comes from the process it started; the token comes in the environment, never on the
      // command line.
      if (const char* token = std::getenv("NORDA_CALLBACK_TOKEN"); token && *token) message += buildCallbackMessage(token);
      for (unsigned attempt = 0; !communicator; ++attempt) {
         try {
            communicator = connectOnce(*context, destination);
         } catch (const std::exception& error) {
            {
               Log log(Level::warning, "callback-send-error");
               if (log.active) writeEntry(log, "error-msg", error.what());
            }
            // Rethrows the last attempt's error to the outer handler, which reports it through
            // finalFailure.
            if (attempt + 1 == connectAttempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(2u << attempt));
         }
      }
      connectSeconds = secondsSince(phaseStart);
      // Copied out now because writeEnd logs them after this function has released its
      // communicator. The flag is set last, so the addresses are logged only when all four were
      // read.
      localAddress = communicator->getLocalAddress();
      localPort = communicator->getLocalPort();
      remoteAddress = communicator->getRemoteAddress();
      remotePort = communicator->getRemotePort();
      connected = true;
   } catch (const std::exception& error) {
      finalFailure(error.what());
      return;
   }
   phaseStart = norda::Timestamp::now();
   if (std::error_code error = communicator->write(message.data(), message.size())) {
      {
         Log log(Level::fatal, "callback-send-error");
         if (log.active) writeEntry(log, "error-msg", error.message());
      }
      writeEnd();
      return;
   }
   sendSeconds = secondsSince(phaseStart);
   // Only queues the handler; the first read is armed once the watch thread runs the context. The
   // captured pointer keeps the connection open until then.
   boost::asio::post(*context, [communicator] {
      { Log log(Level::info, "monitor-endpoint-start"); }
      threadShutdownOnClosedEndpoint(communicator);
   });
   // Leaves ownership with the queued handler, so that destroying the context lets go of the
   // connection.
   communicator.reset();
   writeEnd();
   succeeded = true;
   // Set only after the handler is queued, since run() returns at once on a context without work.
   watchReady = true;
}

void CallbackConnection::watchForHangUp() {
   // A second call while the thread is joinable is ignored; assigning over a joinable std::thread
   // would terminate the process.
   if (!watchReady || watch.joinable()) return;
   watch = std::thread([this] { context->run(); });
}

}
