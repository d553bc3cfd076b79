// The socket handle and its implementation: blocking calls over asynchronous operations.
#include "api/IpcSocketImpl.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/system_error.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nordaapi {

namespace {

namespace asio = boost::asio;
using Endpoint = asio::generic::stream_protocol::endpoint;

// Opened close-on-exec in one step, so that no child started meanwhile by another thread
// inherits it.
void openCloseOnExec(IPC_Stream& socket, const asio::generic::stream_protocol& protocol, const char* step) {
   int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
   if (fd < 0) throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()), step);
   boost::system::error_code error;
   socket.assign(protocol, fd, error);
   if (error) {
      ::close(fd);
      throw boost::system::system_error(error, step);
   }
}

}

IPC_Socket::IPC_Socket() : impl(std::make_shared<IPC_Socket_Impl>()) {}

IPC_Socket::IPC_Socket(std::shared_ptr<IPC_Socket_Impl> impl) : impl(std::move(impl)) {}

IPC_Socket::~IPC_Socket() {
   try {
      Close();
   } catch (const std::exception&) {
      // The descriptor is gone whatever closing reported.
   }
}

void IPC_Socket::Close() {
   if (impl->IsConnected() || impl->IsListening()) impl->Close();
}

void IPC_Socket::Listen(uint16_t port, const std::string& host, bool allowRemote, bool reuseAddress, bool) {
   if (impl->IsConnected()) throw std::runtime_error("socket already connected (socket::listen)");
   impl->Listen(host, port, allowRemote, reuseAddress);
}

void IPC_Socket::ListenLocal(const std::string& path) {
   if (impl->IsConnected()) throw std::runtime_error("socket already connected (socket::listen)");
   impl->ListenLocal(path);
}

std::unique_ptr<IPC_Socket> IPC_Socket::Accept() {
   for (;;) {
      if (!impl->IsListening()) throw std::runtime_error("socket not listening (socket::accept)");
      if (auto accepted = impl->PopAccepted()) return accepted;
      IPC_SocketSet self;
      self.Add(*this);
      self.Wait(0);
   }
}

void IPC_Socket::Connect(const std::string& host, uint16_t port) {
   impl->ConnectResolved(*IPC_Network::Instance().Resolve(host, port));
}

size_t IPC_Socket::Recv(void* buffer, size_t len) {
   if (!impl->IsConnected()) throw socket_closed("Socket not connected");
   if (!buffer) throw buffer_is_null("Receive");
   auto [count, error] = impl->Receive(buffer, len);
   if (count > len)
      throw std::runtime_error("IPC_Socket::Recv(len=" + std::to_string(len) + ", n=" + std::to_string(count) +
         "): Length out of range");
   IPC_Socket_Impl::RaiseError("in IPC_Socket::Recv(len=" + std::to_string(len) + ")", error);
   return count;
}

void IPC_Socket::Send(const void* buffer, size_t len) {
   if (!impl->IsConnected()) throw socket_closed("Socket not connected");
   if (!buffer) throw buffer_is_null("Send");
   for (size_t sent = 0; sent < len;) {
      auto [count, error] = impl->Send(static_cast<const char*>(buffer) + sent, len - sent);
      IPC_Socket_Impl::RaiseError("in IPC_Socket::Send(len=" + std::to_string(len) + ")", error);
      sent += count;
   }
}

void IPC_Socket::GetLocalEndpoint(std::string& host, uint16_t& port) {
   if (!impl->IsConnected() && !impl->IsListening()) throw socket_closed(" Socket not connected nor listening");
   IPC_Socket_Impl::EndpointToHostPort(impl->LocalEndpoint(), host, port);
}

void IPC_Socket::GetRemoteEndpoint(std::string& host, uint16_t& port) {
   IPC_Socket_Impl::EndpointToHostPort(impl->RemoteEndpoint(), host, port);
}

bool IPC_Socket::IsReadable() { return impl->IsReadable(); }

bool IPC_Socket::IsConnected() { return impl->IsConnected(); }

bool IPC_Socket::IsListening() { return impl->IsListening(); }

std::optional<uid_t> IPC_Socket::PeerUserId() { return impl->PeerUserId(); }

IPC_Socket::IPC_Socket_Impl::IPC_Socket_Impl()
   : network(IPC_Network::Instance()), reader(std::make_shared<IPC_AsynchronousReader>()) {}

IPC_Socket::IPC_Socket_Impl::~IPC_Socket_Impl() {
   reader->Detach();
   if (listener) listener->CloseAcceptor();
   if (socket) {
      boost::system::error_code ignored;
      socket->close(ignored);
   }
}

void IPC_Socket::IPC_Socket_Impl::ConnectResolved(const IPC_Resolution& resolution) {
   Close();
   std::lock_guard lock(mutex);
   receive.lastError = send.lastError = {};
   reader = std::make_shared<IPC_AsynchronousReader>();
   boost::system::error_code error = asio::error::host_not_found;
   for (const auto& endpoint : resolution.endpoints) {
      auto candidate = network.NewSocket();
      Endpoint target(endpoint.data(), endpoint.size(), IPPROTO_TCP);
      openCloseOnExec(*candidate, target.protocol(), "connect");
      candidate->connect(target, error);
      if (!error) {
         socket = std::move(candidate);
         return;
      }
   }
   RaiseError("during connection to " + resolution.host + ":" + std::to_string(resolution.port), error);
}

void IPC_Socket::IPC_Socket_Impl::Adopt(std::unique_ptr<IPC_Stream> connected) {
   std::lock_guard lock(mutex);
   socket = std::move(connected);
}

bool IPC_Socket::IPC_Socket_Impl::IsConnected() {
   std::lock_guard lock(mutex);
   return socket != nullptr;
}

bool IPC_Socket::IPC_Socket_Impl::IsListening() {
   std::lock_guard lock(mutex);
   return listener && listener->IsListening();
}

void IPC_Socket::IPC_Socket_Impl::Close() {
   std::lock_guard lock(mutex);
   closeLocked();
}

void IPC_Socket::IPC_Socket_Impl::closeLocked() {
   // A blocked Receive or Send ends with the aborted error; their own completions come later
   // and find the operation done.
   for (Transfer* direction : {&receive, &send}) {
      if (!direction->done) {
         direction->lastError = asio::error::operation_aborted;
         direction->done = true;
      }
      direction->finished.notify_all();
   }
   reader->Detach();
   if (listener) {
      listener->CloseAcceptor();
      listener.reset();
   }
   // A waiting Accept or set looks again and finds the socket closed.
   if (waiter) waiter->Notify();
   if (!socket) return;
   boost::system::error_code error;
   socket->close(error);
   socket.reset();
   if (error) throw boost::system::system_error(error, "close");
}

Endpoint IPC_Socket::IPC_Socket_Impl::LocalEndpoint() {
   Endpoint endpoint;
   boost::system::error_code error;
   {
      std::lock_guard lock(mutex);
      if (socket)
         endpoint = socket->local_endpoint(error);
      else if (listener)
         error = listener->LocalEndpoint(endpoint);
      else
         error = asio::error::not_connected;
   }
   RaiseError("while getting the local endpoint", error);
   return endpoint;
}

Endpoint IPC_Socket::IPC_Socket_Impl::RemoteEndpoint() {
   Endpoint endpoint;
   boost::system::error_code error;
   {
      std::lock_guard lock(mutex);
      if (!socket) throw IPC_Socket::socket_closed("while getting the remote endpoint");
      endpoint = socket->remote_endpoint(error);
   }
   RaiseError("while getting the remote endpoint", error);
   return endpoint;
}

bool IPC_Socket::IPC_Socket_Impl::IsReadable() {
   std::lock_guard lock(mutex);
   return readableLocked();
}

bool IPC_Socket::IPC_Socket_Impl::readableLocked() {
   if (socket) {
      if (reader->IsReady()) return true;
      boost::system::error_code error;
      size_t available = socket->available(error);
      if (error) throw boost::system::system_error(error, "io_control");
      return available != 0;
   }
   return listener && listener->HasAccepted();
}

std::pair<size_t, boost::system::error_code> IPC_Socket::IPC_Socket_Impl::Receive(void* buffer, size_t len) {
   return transfer(true, buffer, len);
}

std::pair<size_t, boost::system::error_code> IPC_Socket::IPC_Socket_Impl::Send(const void* buffer, size_t len) {
   return transfer(false, const_cast<void*>(buffer), len);
}

std::pair<size_t, boost::system::error_code> IPC_Socket::IPC_Socket_Impl::transfer(bool receiving, void* buffer,
   size_t len) {
   std::unique_lock lock(mutex);
   Transfer& direction = receiving ? receive : send;
   if (receiving) reader->ClearReady();
   if (!socket) throw IPC_Socket::socket_closed("Socket is not connected.");
   direction.done = false;
   uint64_t sequence = ++direction.sequence;
   auto handler = [self = shared_from_this(), receiving, sequence](const boost::system::error_code& error, size_t count) {
      self->complete(receiving, sequence, error, count);
   };
   if (receiving)
      socket->async_receive(asio::buffer(buffer, len), std::move(handler));
   else
      socket->async_send(asio::buffer(static_cast<const void*>(buffer), len), std::move(handler));
   direction.finished.wait(lock, [&] { return direction.done; });
   if (direction.lastError == asio::error::operation_aborted)
      throw IPC_Socket::socket_closed(receiving ? "Socket closed while receiving." : "Socket closed while sending.");
   return {direction.count, direction.lastError};
}

void IPC_Socket::IPC_Socket_Impl::complete(bool receiving, uint64_t sequence, const boost::system::error_code& error,
   size_t count) {
   std::lock_guard lock(mutex);
   Transfer& direction = receiving ? receive : send;
   if (direction.done || direction.sequence != sequence) return;
   direction.lastError = error;
   direction.count = count;
   direction.done = true;
   direction.finished.notify_all();
}

void IPC_Socket::IPC_Socket_Impl::SetWaiter(IPC_SelectWaiter* newWaiter) {
   std::lock_guard lock(mutex);
   waiter = newWaiter;
   if (readableLocked()) {
      waiter->Notify();
   } else if (socket) {
      reader->Attach(weak_from_this());
      reader->Arm(*socket);
   } else if (listener && listener->IsListening()) {
      listener->StartAccept();
   } else {
      waiter = nullptr;
   }
}

void IPC_Socket::IPC_Socket_Impl::ClearWaiter() {
   std::lock_guard lock(mutex);
   waiter = nullptr;
}

void IPC_Socket::IPC_Socket_Impl::NotifyWaiter() {
   std::lock_guard lock(mutex);
   if (waiter) waiter->Notify();
}

std::shared_ptr<IPC_AsynchronousListener> IPC_Socket::IPC_Socket_Impl::newListener() {
   if (socket) {
      closeLocked();
      receive.lastError = send.lastError = {};
   }
   listener = std::make_shared<IPC_AsynchronousListener>(network, weak_from_this());
   return listener;
}

void IPC_Socket::IPC_Socket_Impl::Listen(const std::string& host, uint16_t port, bool allowRemote, bool reuseAddress) {
   std::lock_guard lock(mutex);
   auto fresh = newListener();
   try {
      fresh->Listen(host, port, allowRemote, reuseAddress);
   } catch (...) {
      listener.reset();
      throw;
   }
}

void IPC_Socket::IPC_Socket_Impl::ListenLocal(const std::string& path) {
   std::lock_guard lock(mutex);
   auto fresh = newListener();
   try {
      fresh->ListenLocal(path);
   } catch (...) {
      listener.reset();
      throw;
   }
}

std::unique_ptr<IPC_Socket> IPC_Socket::IPC_Socket_Impl::PopAccepted() {
   std::lock_guard lock(mutex);
   return listener ? listener->PopAccepted() : nullptr;
}

std::optional<uid_t> IPC_Socket::IPC_Socket_Impl::PeerUserId() {
   std::lock_guard lock(mutex);
   if (!socket) return std::nullopt;
   ucred peer{};
   socklen_t length = sizeof(peer);
   if (::getsockopt(socket->native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
   return peer.uid;
}

void IPC_Socket::IPC_Socket_Impl::RaiseError(const std::string& context, const boost::system::error_code& error) {
   if (!error) return;
   if (error == asio::error::eof) throw IPC_Socket::socket_closed("The connection was closed by the peer " + context);
   throw std::runtime_error("An error has occurred " + context + ": " + error.message());
}

void IPC_Socket::IPC_Socket_Impl::EndpointToHostPort(const Endpoint& endpoint, std::string& host, uint16_t& port) {
   int family = endpoint.protocol().family();
   if (family != AF_INET && family != AF_INET6) {
      asio::local::stream_protocol::endpoint local;
      std::memcpy(local.data(), endpoint.data(), endpoint.size());
      local.resize(endpoint.size());
      host = local.path();
      port = 0;
      return;
   }
   asio::ip::tcp::endpoint tcp;
   std::memcpy(tcp.data(), endpoint.data(), endpoint.size());
   tcp.resize(endpoint.size());
   host = tcp.address().to_string();
   if (host == "::") host = "::1";
   port = tcp.port();
}

}
