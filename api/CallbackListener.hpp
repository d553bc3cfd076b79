// The endpoint on which a started server calls back with its listen descriptor, and the held
// connection whose end is the server's signal to stop.
#pragma once

#include "infra/osdep/UniqueHandle.hpp"

#include <chrono>
#include <memory>
#include <string>

class IPC_ConnectionDescriptor;

namespace nordaapi {

// A named pipe (the per-user Unix socket that serves the pipe name; the name "auto" becomes a
// random one) or a TCP listener on the loopback. Only a peer that sends the expected token after
// its descriptor counts; a named-pipe peer must also be of the same user. Other peers are dropped
// and the listener keeps waiting. Every descriptor is close-on-exec, so no other child process of
// the application holds the callback connection open.
class IPC_ServerProxy {
   public:
   // Throws nordaapi::Error "Unknown descriptor type" for a domain-socket descriptor, and
   // std::system_error for failures of the socket calls.
   IPC_ServerProxy(const IPC_ConnectionDescriptor& descriptor, std::string token);
   ~IPC_ServerProxy();
   IPC_ServerProxy(const IPC_ServerProxy&) = delete;
   IPC_ServerProxy& operator=(const IPC_ServerProxy&) = delete;

   // Names the real pipe or the bound port.
   const IPC_ConnectionDescriptor& GetListenDescriptor() const { return *listenDescriptor; }
   // Waits up to timeout for an authenticated call-back; true once one arrived (then the
   // connection is held and the listener closed). Without keepListening the listener closes when
   // this attempt fails.
   bool WaitForDescriptor(std::chrono::milliseconds timeout, bool keepListening);
   // What the server sent, parsed; valid after WaitForDescriptor returned true.
   const IPC_ConnectionDescriptor& GetReceivedDescriptor() const { return *receivedDescriptor; }
   // Closes the held connection and the listener.
   void Close() noexcept;

   private:
   // Reads and checks one peer's message; the descriptor when it is authentic, else null.
   std::unique_ptr<IPC_ConnectionDescriptor> readCallback(int fd, std::chrono::steady_clock::time_point deadline);
   void closeListener() noexcept;

   norda::osdep::UniqueHandle listener;
   norda::osdep::UniqueHandle connection;
   bool pipe = false;
   std::string socketPath;
   std::string token;
   std::unique_ptr<IPC_ConnectionDescriptor> listenDescriptor;
   std::unique_ptr<IPC_ConnectionDescriptor> receivedDescriptor;
};

}
