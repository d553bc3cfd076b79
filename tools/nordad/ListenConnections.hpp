// The listen endpoints and the TCP listen plan made from the command line.
#pragma once

#include "infra/net/ConnectionDescriptor.hpp"

#include <string>
#include <vector>

namespace server {

class Options;

struct ListenConnections {
   // False when parsing stopped at a refused --listen-connection piece.
   bool ok = false;
   std::vector<IPC_SocketConnectionDescriptor> tcp;
   std::vector<IPC_DomainSocketConnectionDescriptor> domainSockets;
   std::vector<IPC_NamedPipeConnectionDescriptor> namedPipes;
};

// One TCP endpoint to listen on, with the error of each family (empty: listening, or not tried).
struct TcpListenEntry {
   bool companion = false;
   IPC_SocketConnectionDescriptor descriptor;
   std::string ipv4Error;
   std::string ipv6Error;
   // A family's address was held by another socket: unlike a missing family, that fails the start.
   bool addressInUse = false;
};

struct TcpListenPlan {
   std::vector<TcpListenEntry> primary;
   // The other family's wildcard of each wildcard entry.
   std::vector<TcpListenEntry> companions;
};

// A refused piece logs the fatal "startup-error" and ends the parse with ok false.
ListenConnections parseListenConnections(const Options& options);
// The same from the option values: listenConnection is used when it was specified or neither
// port nor listenAddresses was.
ListenConnections parseListenConnections(const std::string& listenConnection, bool listenConnectionSpecified,
   bool portSpecified, const std::string& listenAddresses, bool listenAddressesSpecified, uint16_t port);

TcpListenPlan buildTcpListenPlan(const std::vector<IPC_SocketConnectionDescriptor>& tcp);

}
