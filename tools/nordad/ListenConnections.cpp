// Turning the listen options into descriptor lists and the TCP listen plan.
#include "tools/nordad/ListenConnections.hpp"

#include "infra/net/StringUtilities.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "tools/nordad/Options.hpp"

#include <stdexcept>

namespace server {

namespace {

// Turns the listen settings into one list of endpoints per transport, then expands the TCP list
// into a plan. parseListenConnections fills a ListenConnections from --listen-connection, from
// addresses plus port, or from both. buildTcpListenPlan takes the TCP list and pairs each wildcard
// address with the wildcard of the other family. Both only build values; no socket is opened here.
bool isIpv4Wildcard(const std::string& host) { return host == "0.0.0.0"; }

bool isIpv6Wildcard(const std::string& host) {
   return host == "0:0:0:0:0:0:0:0" || host == "::0" || host == "::" || host == "0::0";
}

}

ListenConnections parseListenConnections(const Options& options) {
   return parseListenConnections(options.listenConnection.get(), options.listenConnection.wasSpecified(),
      options.port.wasSpecified(), options.listenAddresses.get(), options.listenAddresses.wasSpecified(),
      static_cast<uint16_t>(options.port.get()));
}

ListenConnections parseListenConnections(const std::string& listenConnection, bool listenConnectionSpecified,
   bool portSpecified, const std::string& listenAddresses, bool listenAddressesSpecified, uint16_t port) {
   ListenConnections result;
   // The connection string counts when given, or as the fallback when neither a port nor addresses
   // were given. With only a port specified it is skipped, and the endpoints come from the address
   // list below alone.
   if (listenConnectionSpecified || (!portSpecified && !listenAddressesSpecified)) {
      for (const std::string& piece : norda::splitString(listenConnection, ',', false)) {
         try {
            std::unique_ptr<IPC_ConnectionDescriptor> descriptor = IPC_ConnectionDescriptor::parse(piece);
            if (auto* tcp = dynamic_cast<IPC_SocketConnectionDescriptor*>(descriptor.get()))
               result.tcp.push_back(*tcp);
            else if (auto* pipe = dynamic_cast<IPC_NamedPipeConnectionDescriptor*>(descriptor.get()))
               result.namedPipes.push_back(*pipe);
            else if (auto* domain = dynamic_cast<IPC_DomainSocketConnectionDescriptor*>(descriptor.get()))
               result.domainSockets.push_back(*domain);
         } catch (const std::logic_error& error) {
            norda::logging::Log log(norda::logging::Level::fatal, "startup-error");
            if (log.active) {
               log.writer().objectEntry("msg");
               log.writer().stringValue("error parsing --listen-connection");
               log.writer().objectEntry("listen-connection");
               log.writer().stringValue(piece);
               log << error;
            }
            // ok is still false here; endpoints from earlier pieces stay in the result, so a
            // caller must test ok before using the lists.
            return result;
         }
      }
   }
   // The addresses are added whichever way the test above went, each with the same port.
   for (const std::string& host : norda::splitString(listenAddresses, ',', false))
      result.tcp.emplace_back(host, port);
   result.ok = true;
   return result;
}

TcpListenPlan buildTcpListenPlan(const std::vector<IPC_SocketConnectionDescriptor>& tcp) {
   TcpListenPlan plan;
   for (const auto& descriptor : tcp)
      if (isIpv4Wildcard(descriptor.host()))
         plan.companions.push_back({true, IPC_SocketConnectionDescriptor("::", descriptor.port()), {}, {}});
   for (const auto& descriptor : tcp)
      if (isIpv6Wildcard(descriptor.host()))
         plan.companions.push_back({true, IPC_SocketConnectionDescriptor("0.0.0.0", descriptor.port()), {}, {}});
   plan.primary.reserve(tcp.size());
   for (const auto& descriptor : tcp) plan.primary.push_back({false, descriptor, {}, {}});
   return plan;
}

}
