// Synchronous resolution of a host and a port into TCP endpoints, with failures that repeat the request.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace norda {

// Any family. Port 0 asks with an empty service, so every endpoint carries port 0; other ports
// are numeric services. Failure: std::system_error
// "asio::ip::tcp::resolver::resolve(\"<host>\", <port or nothing>)".
boost::asio::ip::tcp::resolver::results_type resolveTcpEndpoints(boost::asio::ip::tcp::resolver& resolver,
   const std::string& host, unsigned short port);

// One family (tcp::v4() or tcp::v6()). Failure: "asio::ip::tcp::resolver::resolve(6, \"<host>\", <port>)".
boost::asio::ip::tcp::resolver::results_type resolveTcpEndpoints(boost::asio::ip::tcp::resolver& resolver,
   const boost::asio::ip::tcp& protocol, const std::string& host, unsigned short port);

}
