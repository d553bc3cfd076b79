// Host name resolution for listeners and the callback connection.
#include "infra/net/HostNameResolution.hpp"

#include "infra/net/SystemErrors.hpp"

namespace norda {

namespace {

using boost::asio::ip::tcp;

std::string serviceText(unsigned short port) {
   return port ? std::to_string(port) : std::string();
}

tcp::resolver::flags queryFlags(unsigned short port) {
   return port ? tcp::resolver::numeric_service : tcp::resolver::flags();
}

}

tcp::resolver::results_type resolveTcpEndpoints(tcp::resolver& resolver, const std::string& host, unsigned short port) {
   boost::system::error_code error;
   std::string service = serviceText(port);
   auto results = resolver.resolve(host, service, queryFlags(port), error);
   if (error) net::throwSystemError(error, ("asio::ip::tcp::resolver::resolve(\"" + host + "\", " + service + ")").c_str());
   return results;
}

tcp::resolver::results_type resolveTcpEndpoints(tcp::resolver& resolver, const tcp& protocol, const std::string& host,
   unsigned short port) {
   boost::system::error_code error;
   std::string service = serviceText(port);
   auto results = resolver.resolve(protocol, host, service, queryFlags(port), error);
   if (error)
      net::throwSystemError(error,
         ("asio::ip::tcp::resolver::resolve(" + std::to_string(protocol.protocol()) + ", \"" + host + "\", " + service + ")").c_str());
   return results;
}

}
