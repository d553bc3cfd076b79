// The resource values datagram and the worker that broadcasts and receives it on the loopback network.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace norda {

// One process's figures, sent as these 14 bytes in the machine's byte order; only processes
// on the same machine exchange them.
#pragma pack(push, 1)
struct ResourceValues {
   int32_t pid = 0;
   // Private memory of the sender; 0 while its memory governance is off.
   uint64_t memoryUsage = 0;
   // Percent of the sender's per-process memory limit in use.
   uint8_t memoryLimitUsage = 0;
   // Percent of the machine's whole CPU capacity used by the sender.
   uint8_t cpuUsage = 0;
};
#pragma pack(pop)
static_assert(sizeof(ResourceValues) == 14);

// Runs the body of a thread of the resource manager. The process has one terminate handler, so
// a thread's own handler is emulated: an exception that leaves the body calls it (and aborts
// should it return). Without a handler the exception ends the process as usual.
void RunWithTerminateHandler(std::terminate_handler handler, const std::function<void()>& body);

// Broadcasts the own values to 127.255.255.255 and hands every well-formed datagram that
// arrives from 127.0.0.1 on the port to the values callback, on a listener thread of its own.
class IpcWorker {
   public:
   using ValuesCallback = std::function<void(const ResourceValues&)>;
   using LogCallback = std::function<void(const std::string&)>;

   // Opens both sockets, binds the listening one and starts the listener. Socket failures
   // throw boost::system::system_error naming "open", "set_option" or "bind"; nothing is left
   // running then.
   IpcWorker(uint16_t port, ValuesCallback valuesCallback, LogCallback logCallback, std::terminate_handler terminateHandler);
   IpcWorker(const IpcWorker&) = delete;
   IpcWorker& operator=(const IpcWorker&) = delete;
   // Stops and joins the listener; must not run on the listener thread.
   ~IpcWorker();

   // Sends the 14 bytes; a failure is logged, never thrown. Called from one thread at a time.
   void Broadcast(const ResourceValues& values);

   private:
   void ListenerMain();
   void StartReceive();
   void OnReceive(const boost::system::error_code& error, std::size_t bytes);

   boost::asio::io_context receiveContext;
   boost::asio::ip::udp::socket listenSocket;
   // Never run: sends are synchronous.
   boost::asio::io_context sendContext;
   boost::asio::ip::udp::socket sendSocket;
   std::thread listener;
   std::array<char, 1024> receiveBuffer;
   boost::asio::ip::udp::endpoint senderEndpoint;
   boost::asio::ip::udp::endpoint broadcastEndpoint;
   ValuesCallback valuesCallback;
   LogCallback logCallback;
   std::terminate_handler terminateHandler;
};

}
