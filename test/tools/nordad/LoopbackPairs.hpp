// Connected loopback TCP pairs for registry tests: the server side as a communicator, the client side kept here.
#pragma once

#include "infra/net/TcpIpCommunicator.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <vector>

class LoopbackPairs {
   public:
   // The server side is bound to serverIo.
   std::unique_ptr<norda::Communicator> connect(boost::asio::io_context& serverIo) {
      using boost::asio::ip::tcp;
      tcp::acceptor acceptor(clientIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
      clients.emplace_back(clientIo);
      clients.back().connect(acceptor.local_endpoint());
      tcp::socket server(serverIo);
      acceptor.accept(server);
      return std::make_unique<norda::TcpIpCommunicator>(std::move(server));
   }

   boost::asio::io_context clientIo;
   std::vector<boost::asio::ip::tcp::socket> clients;
};
