// Inside the sockets of the inter-process channel: the shared state that the caller's thread and
// the completions on the I/O thread meet in. Lock order: implementation, then reader, listener or
// waiter; a completion takes one lock at a time, except that the listener fills a socket nobody
// else knows yet under its own lock.
#pragma once

#include "api/IpcNetwork.hpp"
#include "api/IpcSocket.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace nordaapi {

class IPC_SelectWaiter {
   public:
   void Notify();
   // 0: no limit. True when notified.
   bool Wait(int32_t timeoutMs);

   private:
   std::mutex mutex;
   std::condition_variable wake;
   bool signalled = false;
};

// Tells a connected socket's waiter when data (or the end of the stream) arrives.
class IPC_AsynchronousReader : public std::enable_shared_from_this<IPC_AsynchronousReader> {
   public:
   void Attach(std::weak_ptr<IPC_Socket::IPC_Socket_Impl> owner);
   void Detach();
   bool IsReady();
   void ClearReady();
   // One readiness wait at a time.
   void Arm(IPC_Stream& socket);

   private:
   void OnReadable(const boost::system::error_code& error);

   std::mutex mutex;
   bool ready = false;
   bool armed = false;
   std::weak_ptr<IPC_Socket::IPC_Socket_Impl> attached;
};

// The acceptor side: accepts on the I/O thread into a queue that Accept takes from.
class IPC_AsynchronousListener : public std::enable_shared_from_this<IPC_AsynchronousListener> {
   public:
   IPC_AsynchronousListener(IPC_Network& network, std::weak_ptr<IPC_Socket::IPC_Socket_Impl> owner);
   // Closes the acceptor; never throws.
   ~IPC_AsynchronousListener();

   void Listen(const std::string& host, uint16_t port, bool allowRemote, bool reuseAddress);
   void ListenLocal(const std::string& path);
   // One accept at a time.
   void StartAccept();
   std::unique_ptr<IPC_Socket> PopAccepted();
   bool HasAccepted();
   bool IsListening();
   void CloseAcceptor();
   boost::system::error_code LocalEndpoint(boost::asio::generic::stream_protocol::endpoint& endpoint);

   private:
   void BindAndListen(const boost::asio::generic::stream_protocol::endpoint& endpoint, bool reuseAddress);
   void OnAcceptable(const boost::system::error_code& error);
   // Queues an accepted descriptor as a connected socket; false when it cannot be taken.
   bool enqueue(int fd);

   IPC_Network& network;
   std::weak_ptr<IPC_Socket::IPC_Socket_Impl> owner;
   std::mutex mutex;
   std::unique_ptr<IPC_Acceptor> acceptor;
   std::optional<boost::asio::generic::stream_protocol> protocol;
   bool accepting = false;
   // Paces a retry after a failed accept (descriptors exhausted, say), so the loop never spins.
   std::unique_ptr<boost::asio::steady_timer> retry;
   std::deque<std::unique_ptr<IPC_Socket>> queue;
};

class IPC_Socket::IPC_Socket_Impl : public std::enable_shared_from_this<IPC_Socket_Impl> {
   public:
   IPC_Socket_Impl();
   ~IPC_Socket_Impl();
   IPC_Socket_Impl(const IPC_Socket_Impl&) = delete;
   IPC_Socket_Impl& operator=(const IPC_Socket_Impl&) = delete;

   void ConnectResolved(const IPC_Resolution& resolution);
   // Takes a socket that an acceptor filled.
   void Adopt(std::unique_ptr<IPC_Stream> connected);
   bool IsConnected();
   void Close();
   boost::asio::generic::stream_protocol::endpoint LocalEndpoint();
   boost::asio::generic::stream_protocol::endpoint RemoteEndpoint();
   bool IsReadable();
   // One receive or send of at most len bytes: the count and the error it ended with.
   std::pair<size_t, boost::system::error_code> Receive(void* buffer, size_t len);
   std::pair<size_t, boost::system::error_code> Send(const void* buffer, size_t len);
   void SetWaiter(IPC_SelectWaiter* waiter);
   void ClearWaiter();
   void NotifyWaiter();
   bool IsListening();
   void Listen(const std::string& host, uint16_t port, bool allowRemote, bool reuseAddress);
   void ListenLocal(const std::string& path);
   std::unique_ptr<IPC_Socket> PopAccepted();
   std::optional<uid_t> PeerUserId();

   static void RaiseError(const std::string& context, const boost::system::error_code& error);
   static void EndpointToHostPort(const boost::asio::generic::stream_protocol::endpoint& endpoint, std::string& host,
      uint16_t& port);

   private:
   // The state of one direction: the running operation is the one whose sequence number matches.
   struct Transfer {
      boost::system::error_code lastError;
      size_t count = 0;
      bool done = true;
      uint64_t sequence = 0;
      std::condition_variable finished;
   };

   std::pair<size_t, boost::system::error_code> transfer(bool receiving, void* buffer, size_t len);
   void complete(bool receiving, uint64_t sequence, const boost::system::error_code& error, size_t count);
   bool readableLocked();
   void closeLocked();
   std::shared_ptr<IPC_AsynchronousListener> newListener();

   IPC_Network& network;
   std::unique_ptr<IPC_Stream> socket;
   std::shared_ptr<IPC_AsynchronousReader> reader;
   std::shared_ptr<IPC_AsynchronousListener> listener;
   IPC_SelectWaiter* waiter = nullptr;
   std::mutex mutex;
   Transfer receive, send;
};

}
