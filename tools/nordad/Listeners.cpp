// The TCP and named-pipe listeners: resolving, binding, reporting and accepting.
#include "tools/nordad/Listeners.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/net/HostNameResolution.hpp"
#include "infra/net/NamedPipeAcceptor.hpp"
#include "infra/net/TcpIpAcceptor.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "tools/nordad/StartupError.hpp"

#include <cstdio>
#include <iostream>

namespace server {

using norda::logging::Level;
using norda::logging::Log;
using norda::logging::LogContext;

namespace {

// Opens the server's TCP and named-pipe endpoints and routes what they accept to the ServerInfo
// registry. listenTcpEntries works through a list for one address family at a time, lets
// addTcpIpAcceptors bind each resolved address, and leaves the outcome in the entry.
// refuseAddressesInUse and reportTcpListenResults read those outcomes, so they belong after the
// passes for both families. The accept callbacks hold the registry by reference and open a
// connection or close the client. A port chosen by the first bind on port 0 is shared through
// selectedPort.
void closeTransport(norda::Communicator& communicator) {
   try {
      communicator.requestClose();
   } catch (const std::system_error&) {
      // The client is turned away either way.
   }
}

// Handles one accept event: an error is logged, a communicator is admitted or turned away, and a
// call with neither goes straight to the last check. The continuing test stands apart from these,
// so that the shutdown record follows an error or a client alike.
void onTcpAccept(ServerInfo& registry, const std::string& localAddress, std::error_code error,
   std::unique_ptr<norda::Communicator> communicator, bool continuing) {
   if (error) {
      Log log(Level::error, "listen-tcp-ip-error");
      if (log.active) {
         writeEntry(log, "local-address", localAddress);
         log << std::system_error(error);
      }
   } else if (communicator) {
      // Drawn before the client is checked, so the records of refused clients carry a connection
      // number too.
      uint64_t number = registry.getInfrastructure().nextConnectionNumber();
      LogContext context(LogContext::none, number, std::string());
      std::string remote;
      bool known = true;
      try {
         remote = communicator->getRemoteAddress();
      } catch (const std::system_error&) {
         known = false;
      }
      if (!known) {
         Log log(Level::error, "tcp-ip-client-rejected-no-remote-address", std::nullopt, &context);
         if (log.active) writeEntry(log, "local-address", localAddress);
         closeTransport(*communicator);
      } else if (registry.isWhitelisted(remote)) {
         {
            Log log(Level::info, "tcp-ip-client-allowed", std::nullopt, &context);
            if (log.active) {
               writeEntry(log, "local-address", localAddress);
               writeEntry(log, "remote-address", remote);
            }
         }
         registry.openConnection(std::move(communicator), number);
      } else {
         Log log(Level::error, "tcp-ip-client-rejected", std::nullopt, &context);
         if (log.active) {
            writeEntry(log, "local-address", localAddress);
            writeEntry(log, "remote-address", remote);
         }
         closeTransport(*communicator);
      }
   }
   if (!continuing) {
      Log log(Level::info, "acceptor-shutdown-tcp-ip");
      if (log.active) writeEntry(log, "local-address", localAddress);
   }
}

// Follows onTcpAccept without the address steps: a pipe client is numbered, logged and opened.
// pipeName is the name as configured, so a pipe given as "auto" appears as "auto" in these
// records.
void onPipeAccept(ServerInfo& registry, const std::string& pipeName, std::error_code error,
   std::unique_ptr<norda::Communicator> communicator, bool continuing) {
   if (error) {
      Log log(Level::error, "listen-named-pipe-error");
      if (log.active) {
         writeEntry(log, "pipe-name", pipeName);
         log << std::system_error(error);
      }
   } else if (communicator) {
      uint64_t number = registry.getInfrastructure().nextConnectionNumber();
      LogContext context(LogContext::none, number, std::string());
      {
         Log log(Level::info, "named-pipe-client-accept", std::nullopt, &context);
         if (log.active) writeEntry(log, "pipe-name", pipeName);
      }
      registry.openConnection(std::move(communicator), number);
   }
   if (!continuing) {
      Log log(Level::info, "acceptor-shutdown-named-pipe");
      if (log.active) writeEntry(log, "pipe-name", pipeName);
   }
}

std::string generatedPipeName() {
   norda::UUID uuid = norda::generateUUID();
   const unsigned char* b = uuid.bytes;
   // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminating zero.
   char text[39];
   std::snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
   return text;
}

}

// Each entry is tried on its own: a failure is kept as text in the entry and the loop goes on. A
// port chosen for one entry is seen by those after it, since context.selectedPort is a reference.
bool listenTcpEntries(TcpListenContext& context, std::vector<TcpListenEntry>& entries, int family) {
   bool result = false;
   for (TcpListenEntry& entry : entries) {
      std::string host = entry.descriptor.host();
      uint16_t port = entry.descriptor.port();
      // Once a port was chosen, say 54012, a port 0 entry is rewritten to 54012 so that reports
      // show the real number. The entry whose own bind chose it is rewritten on the next pass, for
      // the other family.
      if (port == 0 && context.selectedPort != 0) {
         port = context.selectedPort;
         entry.descriptor = IPC_SocketConnectionDescriptor(host, port);
      }
      std::string& error = family == 2 ? entry.ipv4Error : entry.ipv6Error;
      try {
         // localhost is bound by the family's loopback literal, so the result does not hang on how
         // the name resolves.
         if (entry.descriptor.isLocalhost()) host = family == 2 ? "127.0.0.1" : "::1";
         bool inUse = false;
         error = addTcpIpAcceptors(family == 2 ? boost::asio::ip::tcp::v4() : boost::asio::ip::tcp::v6(), host, port,
            context.selectedPort, context.registry, context.context, inUse);
         // Or-ed because the entry serves both families: a successful IPv6 pass must not clear
         // what the IPv4 pass found.
         entry.addressInUse = entry.addressInUse || inUse;
         if (error.empty()) result = true;
      } catch (const std::exception& e) {
         error = e.what();
      }
   }
   return result;
}

// Binds and registers the addresses one after another and stops at the first failure. Acceptors
// registered before it stay in the registry.
std::string addTcpIpAcceptors(const boost::asio::ip::tcp& protocol, const std::string& host, uint16_t port,
   uint16_t& selectedPort, ServerInfo& registry, boost::asio::io_context& context, bool& inUse) {
   try {
      boost::asio::ip::tcp::resolver resolver(context);
      for (const auto& resolved : norda::resolveTcpEndpoints(resolver, protocol, host, port)) {
         boost::asio::ip::tcp::endpoint endpoint = resolved.endpoint();
         // Noted before the bind because selectedPort changes below. With port 0 and two
         // addresses, the first binds to 0 and gets, say, 54012; the second finds selectedPort set
         // and binds to 54012.
         bool choosing = port == 0 && selectedPort == 0;
         if (port == 0 && selectedPort != 0) endpoint.port(selectedPort);
         // The callback takes its own copy of this text, as it outlives the loop; the registry is
         // captured by reference and must outlive the acceptor.
         std::string address = endpoint.address().to_string();
         auto acceptor = std::make_unique<norda::TcpIpAcceptor>(context, endpoint,
            [&registry, address](std::error_code error, std::unique_ptr<norda::Communicator> communicator,
               bool continuing) { onTcpAccept(registry, address, error, std::move(communicator), continuing); },
            [&multiplexer = registry.getInfrastructure().getMultiplexer()]() -> boost::asio::io_context& {
               return multiplexer.getConnectionContext();
            });
         acceptor->startAccept();
         if (choosing) {
            // Set only after a successful start, so a failed first bind leaves the choice to a
            // later entry.
            selectedPort = acceptor->getLocalPort();
            Log log(Level::info, "listen-tcp-port-autoselect");
            if (log.active) {
               log.writer().objectEntry("selected-port");
               log.writer().uintValue(selectedPort);
            }
         }
         // Ownership passes to the registry only once accepting has started; a throw before this
         // destroys the acceptor.
         registry.addAcceptor(std::move(acceptor));
      }
      return std::string();
   } catch (const std::system_error& error) {
      // std::system_error has to be caught ahead of its base std::exception, or the error code
      // would be lost and inUse would not be set.
      inUse = error.code() == std::errc::address_in_use;
      return error.what();
   } catch (const std::exception& error) {
      return error.what();
   }
}

void refuseAddressesInUse(const std::vector<TcpListenEntry>& entries) {
   for (const TcpListenEntry& entry : entries) {
      if (!entry.addressInUse) continue;
      std::string name = entry.descriptor.isLocalhost() ? "localhost" : entry.descriptor.host();
      reportStartupError(norda::LocalizedString(nordadModule, "unable to listen to {0}:{1}: the address is in use ({2})",
         name, entry.descriptor.port(), entry.ipv4Error.empty() ? entry.ipv6Error : entry.ipv4Error));
   }
}

void reportTcpListenResults(const std::vector<TcpListenEntry>& entries, bool reportFailures) {
   for (const TcpListenEntry& entry : entries) {
      std::string name = entry.descriptor.isLocalhost() ? "localhost" : entry.descriptor.host();
      uint16_t port = entry.descriptor.port();
      // An empty error counts as listening, so a family that was not tried would be reported as
      // listening too.
      if (entry.ipv4Error.empty() || entry.ipv6Error.empty()) {
         std::string families = entry.ipv4Error.empty() && entry.ipv6Error.empty() ? "ipv4 and ipv6"
            : entry.ipv4Error.empty()                                              ? "ipv4"
                                                                                   : "ipv6";
         std::cout << norda::LocalizedString(nordadModule, "listening to {0}:{1} using {2}", name, port, families).original()
                   << std::endl;
         Log log(Level::info, "listen-tcp");
         if (log.active) {
            writeEntry(log, "name", name);
            log.writer().objectEntry("port");
            log.writer().uintValue(port);
            // With one family up and one down the record is still an info, and the failed family
            // shows its error text in place of "listening".
            writeEntry(log, "ipv4", entry.ipv4Error.empty() ? std::string("listening") : entry.ipv4Error);
            writeEntry(log, "ipv6", entry.ipv6Error.empty() ? std::string("listening") : entry.ipv6Error);
         }
      } else if (reportFailures) {
         Log log(Level::error, "listen-tcp-failed");
         if (log.active) {
            writeEntry(log, "name", name);
            log.writer().objectEntry("port");
            log.writer().uintValue(port);
            writeEntry(log, "ipv4error", entry.ipv4Error);
            writeEntry(log, "ipv6error", entry.ipv6Error);
         }
      }
   }
}

void createNamedPipes(const std::vector<IPC_NamedPipeConnectionDescriptor>& descriptors, ServerInfo& registry,
   boost::asio::io_context& context) {
   for (const IPC_NamedPipeConnectionDescriptor& given : descriptors) {
      IPC_NamedPipeConnectionDescriptor copy = given;
      std::string givenName = given.pipeName();
      try {
         // Each "auto" entry gets a fresh UUID name, so several of them do not collide. The host
         // is kept.
         if (copy.pipeName() == "auto") copy = IPC_NamedPipeConnectionDescriptor(copy.host(), generatedPipeName());
         auto acceptor = std::make_unique<norda::NamedPipeAcceptor>(context, copy.pipeName(),
            [&registry, givenName](std::error_code error, std::unique_ptr<norda::Communicator> communicator,
               bool continuing) { onPipeAccept(registry, givenName, error, std::move(communicator), continuing); });
         acceptor->startAccept();
         registry.addAcceptor(std::move(acceptor));
      } catch (const std::system_error& error) {
         // Every failure ends the start-up in order: a name too long for a socket path, a runtime
         // directory that cannot be made, as well as a busy name.
         if (error.code() == std::errc::device_or_resource_busy)
            reportStartupError(norda::LocalizedString(nordadModule,
                                  "refusing to listen on named pipe \"{0}\" as it is already in use", copy.pipeName()),
               error);
         reportStartupError(
            norda::LocalizedString(nordadModule, "unable to listen on named pipe \"{0}\"", copy.pipeName()), error);
      } catch (const std::exception& error) {
         reportStartupError(
            norda::LocalizedString(nordadModule, "unable to listen on named pipe \"{0}\"", copy.pipeName()), error);
      }
      // For an "auto" pipe the generated name is told here and in the record below.
      std::cout << "listening on named pipe: " << copy.pipeName() << std::endl;
      Log log(Level::info, "listen-named-pipe");
      if (log.active) writeEntry(log, "pipe-name", copy.pipeName());
   }
}

}
