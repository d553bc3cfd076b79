// The completions of the inter-process channel: accepting connections and noticing readable data.
#include "api/IpcSocketImpl.hpp"

#include "infra/osdep/UniqueHandle.hpp"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/system_error.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace nordaapi {

namespace {

namespace asio = boost::asio;
using Endpoint = asio::generic::stream_protocol::endpoint;

[[noreturn]] void raiseStep(const boost::system::error_code& error, const char* step) {
   throw boost::system::system_error(error, step);
}

bool ipv6Missing(const boost::system::error_code& error) {
   return error == asio::error::address_family_not_supported || error == boost::system::errc::address_not_available;
}

}

void IPC_AsynchronousReader::Attach(std::weak_ptr<IPC_Socket::IPC_Socket_Impl> owner) {
   std::lock_guard lock(mutex);
   attached = std::move(owner);
}

void IPC_AsynchronousReader::Detach() {
   std::lock_guard lock(mutex);
   attached.reset();
}

bool IPC_AsynchronousReader::IsReady() {
   std::lock_guard lock(mutex);
   return ready;
}

void IPC_AsynchronousReader::ClearReady() {
   std::lock_guard lock(mutex);
   ready = false;
}

void IPC_AsynchronousReader::Arm(IPC_Stream& socket) {
   std::lock_guard lock(mutex);
   if (armed || attached.expired()) return;
   armed = true;
   socket.async_wait(asio::socket_base::wait_read,
      [self = shared_from_this()](const boost::system::error_code& error) { self->OnReadable(error); });
}

void IPC_AsynchronousReader::OnReadable(const boost::system::error_code& error) {
   std::shared_ptr<IPC_Socket::IPC_Socket_Impl> owner;
   {
      std::lock_guard lock(mutex);
      armed = false;
      ready = !error;
      if (!error) owner = attached.lock();
   }
   if (owner) owner->NotifyWaiter();
}

IPC_AsynchronousListener::IPC_AsynchronousListener(IPC_Network& network,
   std::weak_ptr<IPC_Socket::IPC_Socket_Impl> owner)
   : network(network), owner(std::move(owner)), retry(network.NewTimer()) {}

IPC_AsynchronousListener::~IPC_AsynchronousListener() { CloseAcceptor(); }

void IPC_AsynchronousListener::Listen(const std::string& host, uint16_t port, bool allowRemote, bool reuseAddress) {
   std::optional<asio::ip::address> address;
   if (host == "localhost") {
      address = asio::ip::address_v6::loopback();
   } else if (!host.empty()) {
      boost::system::error_code error;
      address = asio::ip::make_address(host, error);
      if (error) throw std::runtime_error("cannot bind listener to invalid hostname: " + host + ", " + error.message());
      if (!address->is_loopback() && !allowRemote) throw std::runtime_error("cannot bind to remote IP:" + host + ", ");
   }
   asio::ip::tcp::endpoint endpoint = address ? asio::ip::tcp::endpoint(*address, port)
                                              : asio::ip::tcp::endpoint(asio::ip::tcp::v6(), port);
   try {
      BindAndListen(Endpoint(endpoint.data(), endpoint.size(), IPPROTO_TCP), reuseAddress);
   } catch (const boost::system::system_error& failure) {
      // A system without IPv6 still has a local host.
      if (host != "localhost" || !ipv6Missing(failure.code())) throw;
      endpoint = asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port);
      BindAndListen(Endpoint(endpoint.data(), endpoint.size(), IPPROTO_TCP), reuseAddress);
   }
   StartAccept();
}

void IPC_AsynchronousListener::ListenLocal(const std::string& path) {
   asio::local::stream_protocol::endpoint local(path);
   BindAndListen(Endpoint(local.data(), local.size(), 0), false);
   StartAccept();
}

void IPC_AsynchronousListener::BindAndListen(const Endpoint& endpoint, bool reuseAddress) {
   std::lock_guard lock(mutex);
   acceptor = network.NewAcceptor();
   auto failed = [this](const boost::system::error_code& error, const char* step) {
      acceptor.reset();
      raiseStep(error, step);
   };
   int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
      endpoint.protocol().protocol());
   if (fd < 0) failed(boost::system::error_code(errno, boost::system::system_category()), "open");
   boost::system::error_code error;
   acceptor->assign(endpoint.protocol(), fd, error);
   if (error) {
      ::close(fd);
      failed(error, "open");
   }
   // The accepting itself is done here with accept4, so the acceptor must never block the loop.
   acceptor->non_blocking(true, error);
   if (error) failed(error, "open");
   if (endpoint.protocol().family() != AF_UNIX) {
      acceptor->set_option(asio::socket_base::reuse_address(reuseAddress), error);
      if (error) failed(error, "set_option");
   }
   acceptor->bind(endpoint, error);
   if (error) failed(error, "bind");
   acceptor->listen(asio::socket_base::max_listen_connections, error);
   if (error) failed(error, "listen");
   protocol = endpoint.protocol();
}

void IPC_AsynchronousListener::StartAccept() {
   std::lock_guard lock(mutex);
   if (!acceptor || accepting) return;
   accepting = true;
   acceptor->async_wait(asio::socket_base::wait_read,
      [self = shared_from_this()](const boost::system::error_code& error) { self->OnAcceptable(error); });
}

void IPC_AsynchronousListener::OnAcceptable(const boost::system::error_code& error) {
   if (error == asio::error::operation_aborted) {
      std::lock_guard lock(mutex);
      accepting = false;
      return;
   }
   bool accepted = false;
   {
      std::lock_guard lock(mutex);
      accepting = false;
      if (!acceptor) return;
      int fd = error ? -1 : ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
         accepted = enqueue(fd);
      } else if (error || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR)) {
         // Out of descriptors or memory: try again a little later instead of spinning on the loop.
         accepting = true;
         retry->expires_after(std::chrono::milliseconds(100));
         retry->async_wait([self = shared_from_this()](const boost::system::error_code& waited) {
            {
               std::lock_guard lock(self->mutex);
               self->accepting = false;
            }
            if (!waited) self->StartAccept();
         });
         return;
      }
   }
   if (accepted)
      if (auto socket = owner.lock()) socket->NotifyWaiter();
   StartAccept();
}

bool IPC_AsynchronousListener::enqueue(int fd) {
   norda::osdep::UniqueHandle owned(fd);
   auto connected = network.NewSocket();
   boost::system::error_code error;
   connected->assign(*protocol, fd, error);
   if (error) return false;
   owned.release();
   auto socket = std::unique_ptr<IPC_Socket>(new IPC_Socket(std::make_shared<IPC_Socket::IPC_Socket_Impl>()));
   socket->impl->Adopt(std::move(connected));
   queue.push_back(std::move(socket));
   return true;
}

std::unique_ptr<IPC_Socket> IPC_AsynchronousListener::PopAccepted() {
   std::lock_guard lock(mutex);
   if (queue.empty()) return nullptr;
   auto oldest = std::move(queue.front());
   queue.pop_front();
   return oldest;
}

bool IPC_AsynchronousListener::HasAccepted() {
   std::lock_guard lock(mutex);
   return !queue.empty();
}

bool IPC_AsynchronousListener::IsListening() {
   std::lock_guard lock(mutex);
   return acceptor != nullptr;
}

void IPC_AsynchronousListener::CloseAcceptor() {
   std::lock_guard lock(mutex);
   retry->cancel();
   if (!acceptor) return;
   boost::system::error_code ignored;
   acceptor->close(ignored);
   acceptor.reset();
}

boost::system::error_code IPC_AsynchronousListener::LocalEndpoint(Endpoint& endpoint) {
   std::lock_guard lock(mutex);
   if (!acceptor) return asio::error::not_connected;
   boost::system::error_code error;
   endpoint = acceptor->local_endpoint(error);
   return error;
}

void IPC_SelectWaiter::Notify() {
   std::lock_guard lock(mutex);
   signalled = true;
   wake.notify_all();
}

bool IPC_SelectWaiter::Wait(int32_t timeoutMs) {
   std::unique_lock lock(mutex);
   if (timeoutMs <= 0)
      wake.wait(lock, [this] { return signalled; });
   else
      wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled; });
   return signalled;
}

bool IPC_SocketSet::Wait(int32_t timeoutMs) {
   for (IPC_Socket* member : members)
      if (member->IsReadable()) return true;
   if (timeoutMs < 0) return false;
   IPC_SelectWaiter waiter;
   struct Unregister {
      const std::set<IPC_Socket*>& members;
      ~Unregister() {
         for (IPC_Socket* member : members) member->impl->ClearWaiter();
      }
   } unregister{members};
   for (IPC_Socket* member : members) member->impl->SetWaiter(&waiter);
   waiter.Wait(timeoutMs);
   for (IPC_Socket* member : members)
      if (member->IsReadable()) return true;
   return false;
}

}
