// Blocking sockets of the inter-process channel whose work runs on the process's I/O thread, so
// that closing one from another thread wakes a caller blocked in it at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace nordaapi {

class IPC_SelectWaiter;

// One connected or listening socket (TCP, or the Unix-domain socket of a named pipe). Errors of
// the socket calls are boost::system::system_error naming the step ("open", "bind", "close", ...).
class IPC_Socket {
   public:
   class IPC_Socket_Impl;
   class socket_closed : public std::runtime_error {
      using std::runtime_error::runtime_error;
   };
   class buffer_is_null : public std::runtime_error {
      using std::runtime_error::runtime_error;
   };

   IPC_Socket();
   // Closes a connected or listening socket; never throws.
   ~IPC_Socket();
   IPC_Socket(const IPC_Socket&) = delete;
   IPC_Socket& operator=(const IPC_Socket&) = delete;

   void Close();
   // An empty host is every address, "localhost" the IPv6 loopback (the IPv4 one where the
   // system has no IPv6); any other host must be a numeric address, a loopback one unless
   // allowRemote. Port 0 lets the system choose. The last flag has no effect.
   void Listen(uint16_t port, const std::string& host, bool allowRemote, bool reuseAddress, bool unused);
   // Listens on a Unix-domain socket created at path.
   void ListenLocal(const std::string& path);
   // Waits without limit for a connection; the oldest first.
   std::unique_ptr<IPC_Socket> Accept();
   // To the first endpoint of the host that accepts.
   void Connect(const std::string& host, uint16_t port);
   // Between 0 and len bytes; the peer's end of stream is socket_closed.
   size_t Recv(void* buffer, size_t len);
   // All len bytes.
   void Send(const void* buffer, size_t len);
   // The address as text (the wildcard "::" as "::1") and the port.
   void GetLocalEndpoint(std::string& host, uint16_t& port);
   // The peer's address and port; socket_closed "while getting the remote endpoint" unless connected.
   void GetRemoteEndpoint(std::string& host, uint16_t& port);
   bool IsReadable();
   bool IsConnected();
   bool IsListening();
   // The user of the process at the other end of a Unix-domain connection.
   std::optional<uid_t> PeerUserId();

   private:
   friend class IPC_SocketSet;
   friend class IPC_AsynchronousListener;
   explicit IPC_Socket(std::shared_ptr<IPC_Socket_Impl> impl);

   std::shared_ptr<IPC_Socket_Impl> impl;
};

// Waits until one of several sockets can be read (data, end of stream, or a connection to accept).
class IPC_SocketSet {
   public:
   void Add(IPC_Socket& socket) { members.insert(&socket); }
   void Remove(IPC_Socket& socket) { members.erase(&socket); }
   const std::set<IPC_Socket*>& Members() const { return members; }
   // Negative: only looks; 0: no limit; else at most timeoutMs milliseconds. True when a member
   // is readable.
   bool Wait(int32_t timeoutMs);

   private:
   std::set<IPC_Socket*> members;
};

}
