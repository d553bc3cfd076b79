// Opening the server's TCP and named-pipe listeners and their accept callbacks.
#pragma once

#include "tools/nordad/ListenConnections.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace server {

class ServerInfo;

struct TcpListenContext {
   // 0 until the first bind on port 0; then every "auto" entry listens on that port.
   uint16_t& selectedPort;
   ServerInfo& registry;
   boost::asio::io_context& context;
};

// family: 2 for IPv4, 23 for IPv6. True when at least one entry listens in that family.
bool listenTcpEntries(TcpListenContext& context, std::vector<TcpListenEntry>& entries, int family);

// One acceptor per resolved address; returns the error text, empty on success, and sets inUse
// when the address is held by another socket. With port 0 the first bind chooses the port and
// every later address takes the same one, so that a host with several addresses is reachable on
// the one port that is reported.
std::string addTcpIpAcceptors(const boost::asio::ip::tcp& protocol, const std::string& host, uint16_t port,
   uint16_t& selectedPort, ServerInfo& registry, boost::asio::io_context& context, bool& inUse);

// Ends the start-up (reportStartupError) naming the first entry whose address another socket holds.
void refuseAddressesInUse(const std::vector<TcpListenEntry>& entries);

// Standard output lines and "listen-tcp" / "listen-tcp-failed" records.
void reportTcpListenResults(const std::vector<TcpListenEntry>& entries, bool reportFailures);

// Any failure to listen on a pipe ends the start-up (reportStartupError); a busy name has a
// message of its own.
void createNamedPipes(const std::vector<IPC_NamedPipeConnectionDescriptor>& descriptors, ServerInfo& registry,
   boost::asio::io_context& context);

}
