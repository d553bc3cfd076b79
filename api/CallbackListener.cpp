// The callback listener: a private Unix socket for pipe descriptors, the loopback for TCP ones.
#include "api/CallbackListener.hpp"

#include "api/Error.hpp"
#include "api/Secrets.hpp"
#include "infra/net/ConnectionDescriptor.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace nordaapi {

namespace {

using Clock = std::chrono::steady_clock;

// Opens a listening socket, then accepts peers one at a time until one sends the expected token.
// The constructor binds and listens, WaitForDescriptor polls and accepts, and readCallback checks
// the peer through readFrame and readExactly, which work against one absolute deadline. On success
// the peer's socket moves into connection, its parsed text into receivedDescriptor, and the
// listener closes together with its socket file. Failed socket calls in the constructor throw,
// while a refused peer or a timeout ends in null or false.
[[noreturn]] void throwErrno(const char* call) { throw std::system_error(errno, std::generic_category(), call); }

// Zero once the deadline has passed, never negative, because poll takes a negative timeout as a
// wait without end. A poll with 0 still reports what is already there.
int remainingMilliseconds(Clock::time_point deadline) {
   auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
   return left <= 0 ? 0 : static_cast<int>(left);
}

// Exactly n bytes, or false when the peer ends or the deadline passes first.
bool readExactly(int fd, char* target, size_t n, Clock::time_point deadline) {
   // The deadline is a fixed point in time, so small reads and interrupted calls cannot stretch
   // the wait. With n = 5 and reads of 2 and 3 bytes, got goes 0, 2, 5.
   for (size_t got = 0; got < n;) {
      pollfd entry{fd, POLLIN, 0};
      int ready = ::poll(&entry, 1, remainingMilliseconds(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      ssize_t count = ::recv(fd, target + got, n - got, 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      got += static_cast<size_t>(count);
   }
   return true;
}

// One frame of the callback message: a byte N + 1, N bytes of text, a zero byte.
bool readFrame(int fd, std::string& text, Clock::time_point deadline) {
   // For the text abc the bytes are 4, a, b, c, 0: length is 4, and the body reads four bytes and
   // drops the last. One length byte limits the text to 254 bytes; a length of 0 leaves no room
   // for the closing zero and is refused.
   unsigned char length = 0;
   if (!readExactly(fd, reinterpret_cast<char*>(&length), 1, deadline) || length == 0) return false;
   std::string body(length, '\0');
   if (!readExactly(fd, body.data(), length, deadline) || body.back() != '\0') return false;
   body.pop_back();
   text = std::move(body);
   return true;
}

}

IPC_ServerProxy::IPC_ServerProxy(const IPC_ConnectionDescriptor& descriptor, std::string token) : token(std::move(token)) {
   if (auto* named = dynamic_cast<const IPC_NamedPipeConnectionDescriptor*>(&descriptor)) {
      pipe = true;
      std::string name = named->pipeName() == "auto" ? randomGuidText() : named->pipeName();
      auto local = std::make_unique<IPC_NamedPipeConnectionDescriptor>(named->host(), name);
      socketPath = local->pipePath();
      listener = norda::osdep::UniqueHandle(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!listener) throwErrno("socket()");
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
      if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) throwErrno("bind()");
      listenDescriptor = std::move(local);
   } else if (auto* tcp = dynamic_cast<const IPC_SocketConnectionDescriptor*>(&descriptor)) {
      // Binds to the loopback whatever host the descriptor names. Port 0 lets the system choose a
      // port, which getsockname then reads back for listenDescriptor.
      listener = norda::osdep::UniqueHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!listener) throwErrno("socket()");
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(tcp->port());
      socklen_t length = sizeof(address);
      if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) throwErrno("bind()");
      if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) throwErrno("getsockname()");
      listenDescriptor = std::make_unique<IPC_SocketConnectionDescriptor>("127.0.0.1", ntohs(address.sin_port));
   } else {
      throw Error("22023", "Unknown descriptor type", 0x5e3f0a11);
   }
   if (::listen(listener.get(), 4) != 0) {
      // Saved first, because closing and unlinking may overwrite errno. The destructor does not
      // run when a constructor throws, so the socket file has to be removed here.
      int saved = errno;
      closeListener();
      throw std::system_error(saved, std::generic_category(), "listen()");
   }
}

IPC_ServerProxy::~IPC_ServerProxy() { Close(); }

void IPC_ServerProxy::closeListener() noexcept {
   if (!listener) return;
   try {
      listener.reset();
   } catch (...) {
      // The descriptor is gone whatever close reported.
   }
   // Closing a Unix socket leaves its file behind. The path is empty for a TCP listener, which has
   // no file.
   if (!socketPath.empty()) ::unlink(socketPath.c_str());
   socketPath.clear();
}

void IPC_ServerProxy::Close() noexcept {
   closeListener();
   try {
      connection.reset();
   } catch (...) {
      // As above.
   }
}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_ServerProxy::readCallback(int fd, Clock::time_point deadline) {
   if (pipe) {
      // The kernel supplies the peer's user, so another user's process is turned away before its
      // message is read.
      ucred peer{};
      socklen_t length = sizeof(peer);
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) return nullptr;
   }
   std::string text, sentToken;
   if (!readFrame(fd, text, deadline) || !readFrame(fd, sentToken, deadline) || !sameSecret(sentToken, token))
      return nullptr;
   try {
      return IPC_ConnectionDescriptor::parse(text);
   } catch (const std::exception&) {
      // Text that does not parse drops the peer just as a wrong token does.
      return nullptr;
   }
}

bool IPC_ServerProxy::WaitForDescriptor(std::chrono::milliseconds timeout, bool keepListening) {
   if (connection) return true;
   if (!listener) return false;
   // A peer that connected gets a few seconds for its message even when this attempt is short.
   auto deadline = Clock::now() + timeout;
   for (;;) {
      pollfd entry{listener.get(), POLLIN, 0};
      int ready = ::poll(&entry, 1, remainingMilliseconds(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      norda::osdep::UniqueHandle peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      // The five seconds start at the accept, so the call can outlast timeout. A refused peer is
      // closed when it leaves scope, and the loop polls again with what is left of timeout.
      if (auto received = readCallback(peer.get(), Clock::now() + std::chrono::seconds(5))) {
         receivedDescriptor = std::move(received);
         connection = std::move(peer);
         closeListener();
         return true;
      }
   }
   if (!keepListening) closeListener();
   return false;
}

}
