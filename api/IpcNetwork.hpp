// The process-wide I/O service of the inter-process channel: one event loop and the thread that runs it.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nordaapi {

// Sockets and acceptors of one type serve TCP and the Unix-domain sockets behind named pipes alike.
using IPC_Stream = boost::asio::generic::stream_protocol::socket;
using IPC_Acceptor = boost::asio::basic_socket_acceptor<boost::asio::generic::stream_protocol>;

struct IPC_Resolution {
   std::string host;
   uint16_t port = 0;
   boost::system::error_code error;
   std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

class IPC_Network {
   public:
   // Made the first time it is asked for; the loop ends and its thread is joined when the
   // process exits. The object itself stays, so that sockets held by objects which the exiting
   // process destroys after that still close through it.
   static IPC_Network& Instance();
   ~IPC_Network() = delete;
   IPC_Network(const IPC_Network&) = delete;
   IPC_Network& operator=(const IPC_Network&) = delete;

   // A closed socket or acceptor on the loop.
   std::unique_ptr<IPC_Stream> NewSocket();
   std::unique_ptr<IPC_Acceptor> NewAcceptor();
   std::unique_ptr<boost::asio::steady_timer> NewTimer();
   // Synchronous; the port is a numeric service. Throws std::runtime_error when nothing resolves.
   std::unique_ptr<IPC_Resolution> Resolve(const std::string& host, uint16_t port);

   private:
   IPC_Network();
   // Lets the loop run out of work, stops it and joins its thread.
   void End();
   static void EndAtExit();

   boost::asio::io_context context;
   boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
   std::thread thread;
};

}
