// A live registry with a loopback listener and network threads, whose connections start as a test asks, and a raw protocol client with deadlines.
#pragma once

#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/ConfigBasedAuthenticator.hpp"
#include "tools/nordad/ListenConnections.hpp"
#include "tools/nordad/Listeners.hpp"
#include "tools/nordad/NetworkContinuations.hpp"
#include "tools/nordad/ServerInfo.hpp"

#include "distributed/DistributedEnvironment.hpp"
#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <boost/asio/ssl/context.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace server::test {

using namespace std::chrono_literals;

// Generous: a loaded machine runs the network threads late.
constexpr auto patience = 30s;

// How a test connection begins.
enum class StartMode {
   // As the server's: reads the first start-up packet.
   Startup,
   // Reads nothing; the test drives it under its serial lock.
   Idle,
   // Starts in the main loop, as after a completed start-up.
   MainLoop,
   // Reads one password message with the limit before authentication, then enters the main loop.
   Password,
   // Reads one message whose handler fails with an error that is not the engine's.
   Throwing,
   // Reads a start-up packet: a CancelRequest is handled as such; any other packet completes
   // the start-up at once with BackendKeyData and ReadyForQuery.
   Handshake,
};

class TestConnection final : public ClientConnection {
   public:
   TestConnection(StartMode mode, ServerInfo& registry, uint32_t slot, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t number, std::mutex* mutex)
      : ClientConnection(registry, slot, secret, std::move(communicator), number, mutex), mode(mode) {}

   void start(SerialLock& lock) override {
      switch (mode) {
         case StartMode::Startup: ClientConnection::start(lock); return;
         case StartMode::Idle: return;
         case StartMode::MainLoop: handleMain(lock); return;
         case StartMode::Password:
            readMessage(lock, static_cast<Step>(&TestConnection::passwordReceived), "handlePassword",
               authenticationMessageLengthLimit);
            return;
         case StartMode::Throwing: readMessage(lock, static_cast<Step>(&TestConnection::fail), "handleFailing"); return;
         case StartMode::Handshake: ClientConnection::start(lock); return;
      }
   }

   protected:
   void handleStartup(SerialLock& lock) override {
      if (mode != StartMode::Handshake) {
         ClientConnection::handleStartup(lock);
         return;
      }
      const norda::byte_t* body = currentMessageBody();
      auto word = [body](size_t at) {
         return (uint32_t{body[at]} << 24) | (uint32_t{body[at + 1]} << 16) | (uint32_t{body[at + 2]} << 8) |
            uint32_t{body[at + 3]};
      };
      if (currentMessageBodyLength() >= 12 && word(0) == 80877102) {
         handleCancel(lock, CancelInfo{word(4), word(8)});
         return;
      }
      getServerInfo().activateConnection(lock, *this);
      appendBackendKeyData(lock, getWriteBuffer(), static_cast<int32_t>(getSlotIndex()), static_cast<int32_t>(getSecret()));
      startMainLoop(lock);
   }

   private:
   void passwordReceived(SerialLock& lock) { startMainLoop(lock); }
   void fail(SerialLock&) { throw std::runtime_error("handler broke"); }

   StartMode mode;
};

class TestRegistry final : public ServerInfo {
   public:
   using ServerInfo::ServerInfo;

   using Factory = std::function<std::unique_ptr<ClientConnection>(ServerInfo&, uint32_t, uint32_t,
      std::unique_ptr<norda::Communicator>, uint64_t, std::mutex*)>;

   std::unique_ptr<ClientConnection> createConnection(uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex) override {
      if (factory) return factory(*this, slotIndex, secret, std::move(communicator), connectionNumber, slotMutex);
      return std::make_unique<TestConnection>(mode, *this, slotIndex, secret, std::move(communicator),
         connectionNumber, slotMutex);
   }

   StartMode mode = StartMode::Startup;
   // Makes the connections instead of the mode when set.
   Factory factory;
};

// The registry of a live server environment with one loopback listener. The connections are
// closed before the network threads and the scheduler stop, and those before the registry goes.
class LiveServer {
   public:
   // With a TLS context the server accepts SSLRequest.
   explicit LiveServer(std::unique_ptr<boost::asio::ssl::context> tlsContext = nullptr)
      : environment(std::nullopt, std::nullopt),
        registry(environment.getInfrastructure(), authenticator, environment.getConnectionRouter(),
           environment.getCompatibilityCheck(), nullptr, std::move(tlsContext), [this](norda::Continuation&& continuation) {
              norda::postNetworkContinuation(io(), std::move(continuation));
           }) {
      TcpListenContext context{port, registry, io()};
      std::vector<TcpListenEntry> entries{{false, IPC_SocketConnectionDescriptor("127.0.0.1", 0), {}, {}}};
      listening = listenTcpEntries(context, entries, 2);
      environment.getInfrastructure().getMultiplexer().startMultiplexerThreads(2,
         std::make_unique<ServerAsioContinuationCallback>(2));
   }
   ~LiveServer() {
      for (uint64_t i = 0; i < registry.getSlotCount(); ++i) {
         auto& slot = registry.getSlot(i);
         SerialLock lock(slot.mutex);
         if (slot.connection) slot.connection->drop(lock);
      }
      waitForOpen(0);
      registry.closeAcceptors();
      environment.getInfrastructure().getMultiplexer().stop();
      environment.getInfrastructure().getMultiplexer().join();
      environment.getInfrastructure().getScheduler().joinWorkerThreads();
   }
   LiveServer(const LiveServer&) = delete;
   LiveServer& operator=(const LiveServer&) = delete;

   boost::asio::io_context& io() { return environment.getInfrastructure().getMultiplexer().getIOContext(); }

   uint64_t openCount() {
      uint64_t open = 0;
      for (uint64_t i = 0; i < registry.getSlotCount(); ++i) {
         auto& slot = registry.getSlot(i);
         SerialLock lock(slot.mutex);
         if (slot.connection) ++open;
      }
      return open;
   }
   // True once the open-connection count is reached, false at the deadline.
   bool waitForOpen(uint64_t expected) {
      auto deadline = std::chrono::steady_clock::now() + patience;
      while (openCount() != expected) {
         if (std::chrono::steady_clock::now() > deadline) return false;
         std::this_thread::sleep_for(2ms);
      }
      return true;
   }

   // Runs fn with the only open connection under its serial lock; false when there is none.
   template <class Fn>
   bool withConnection(Fn&& fn) {
      for (uint64_t i = 0; i < registry.getSlotCount(); ++i) {
         auto& slot = registry.getSlot(i);
         SerialLock lock(slot.mutex);
         if (!slot.connection) continue;
         fn(*slot.connection, lock);
         return true;
      }
      return false;
   }

   norda::distributed::DistributedEnvironment environment;
   ConfigBasedAuthenticator authenticator;
   TestRegistry registry;
   uint16_t port = 0;
   bool listening = false;
};

// A blocking loopback client on a plain socket; every read has a deadline.
class RawClient {
   public:
   explicit RawClient(uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
   }
   ~RawClient() { close(); }
   RawClient(const RawClient&) = delete;
   RawClient& operator=(const RawClient&) = delete;

   void close() {
      if (fd >= 0) ::close(fd);
      fd = -1;
   }

   // The server reads the end of the stream after what was sent.
   void shutdownWrite() { ::shutdown(fd, SHUT_WR); }

   // False when the server is gone.
   bool send(const std::string& bytes) {
      size_t sent = 0;
      while (sent < bytes.size()) {
         ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
         if (n <= 0) return false;
         sent += static_cast<size_t>(n);
      }
      return true;
   }

   // Exactly n bytes, or none when the stream ends or the deadline passes first.
   std::optional<std::string> read(size_t n) {
      std::string bytes;
      auto deadline = std::chrono::steady_clock::now() + patience;
      while (bytes.size() < n) {
         if (!waitReadable(deadline)) return std::nullopt;
         char buffer[65536];
         ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - bytes.size()), 0);
         if (got <= 0) return std::nullopt;
         bytes.append(buffer, static_cast<size_t>(got));
      }
      return bytes;
   }

   // Messages until the count of ReadyForQuery is reached; none when the stream ends or the deadline passes first.
   std::optional<std::string> readUntilReady(size_t readyCount);

   // Everything until the server closes; none when the deadline passes first. A reset after
   // the last byte counts as the close.
   std::optional<std::string> readToEnd() {
      std::string bytes;
      auto deadline = std::chrono::steady_clock::now() + patience;
      for (;;) {
         if (!waitReadable(deadline)) return std::nullopt;
         char buffer[65536];
         ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
         if (got <= 0) return bytes;
         bytes.append(buffer, static_cast<size_t>(got));
      }
   }

   // For a layer on top (TLS); its blocking calls time out at the patience.
   int descriptor() {
      timeval timeout{std::chrono::duration_cast<std::chrono::seconds>(patience).count(), 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
      return fd;
   }

   bool connected = false;

   private:
   bool waitReadable(std::chrono::steady_clock::time_point deadline) {
      for (;;) {
         auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
         if (left.count() <= 0) return false;
         pollfd entry{fd, POLLIN, 0};
         int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
         if (ready > 0) return true;
         if (ready < 0 && errno != EINTR) return false;
      }
   }

   int fd;
};

// A client of a connection that reads nothing (the test drives it), and that connection; none
// when the server does not open it.
inline std::unique_ptr<RawClient> openIdleConnection(LiveServer& server, ClientConnection*& connection) {
   server.registry.mode = StartMode::Idle;
   auto client = std::make_unique<RawClient>(server.port);
   connection = nullptr;
   if (!client->connected || !server.waitForOpen(1)) return nullptr;
   server.withConnection([&](ClientConnection& open, SerialLock&) { connection = &open; });
   return connection ? std::move(client) : nullptr;
}

// One backend message as received.
struct Message {
   char type;
   std::string body;
};

// The messages in a byte stream; a cut last message is left out.
inline std::vector<Message> splitMessages(const std::string& bytes) {
   std::vector<Message> messages;
   size_t at = 0;
   while (bytes.size() - at >= 5) {
      uint32_t length = (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 24) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 16) | (uint32_t{static_cast<uint8_t>(bytes[at + 3])} << 8) |
         uint32_t{static_cast<uint8_t>(bytes[at + 4])};
      if (length < 4 || bytes.size() - at - 1 < length) break;
      messages.push_back({bytes[at], bytes.substr(at + 5, length - 4)});
      at += 1 + length;
   }
   return messages;
}

inline std::optional<std::string> RawClient::readUntilReady(size_t readyCount) {
   std::string bytes;
   auto ready = [&] {
      size_t count = 0;
      for (const auto& message : splitMessages(bytes)) count += message.type == 'Z';
      return count >= readyCount;
   };
   while (!ready()) {
      auto more = read(1);
      if (!more) return std::nullopt;
      bytes += *more;
   }
   return bytes;
}

// The field of an ErrorResponse or NoticeResponse body, empty when absent.
inline std::string errorField(const std::string& body, char field) {
   size_t at = 0;
   while (at < body.size() && body[at] != 0) {
      char type = body[at++];
      size_t end = body.find('\0', at);
      if (end == std::string::npos) return {};
      if (type == field) return body.substr(at, end - at);
      at = end + 1;
   }
   return {};
}

inline std::string int32Bytes(uint32_t value) {
   return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
      static_cast<char>(value)};
}

// A framed frontend message.
inline std::string frontend(char type, const std::string& body) {
   return std::string(1, type) + int32Bytes(static_cast<uint32_t>(body.size() + 4)) + body;
}

// A start-up packet with the protocol code and the rest of its body.
inline std::string startupPacket(uint32_t code, const std::string& rest = {}) {
   return int32Bytes(static_cast<uint32_t>(8 + rest.size())) + int32Bytes(code) + rest;
}

}
