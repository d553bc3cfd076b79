// A scripted server on 127.0.0.1 for the protocol client's tests: a thread accepts connections and
// runs the test's script on each, every read and the accept with a deadline; the thread and all
// sockets are released when the object goes.
#pragma once

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace norda::pq::test {

// Generous: a loaded machine schedules the threads late.
constexpr auto fakePatience = std::chrono::seconds(30);

inline std::string int32Bytes(int32_t value) {
   uint32_t network = htonl(static_cast<uint32_t>(value));
   return std::string(reinterpret_cast<const char*>(&network), 4);
}

inline std::string int16Bytes(int16_t value) {
   uint16_t network = htons(static_cast<uint16_t>(value));
   return std::string(reinterpret_cast<const char*>(&network), 2);
}

inline std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }

// One accepted connection seen from the server's side.
class Peer {
   public:
   explicit Peer(int socket) : socket(socket) {}
   ~Peer() {
      if (tls) {
         SSL_shutdown(tls);
         SSL_free(tls);
      }
   }
   Peer(const Peer&) = delete;
   Peer& operator=(const Peer&) = delete;

   // Reads the client's SSLRequest, accepts it and runs the handshake; false when either fails.
   bool acceptTls(SSL_CTX* context) {
      int32_t length = readInt32();
      if (length != 8 || read(4) != int32Bytes(80877103)) return false;
      send("S");
      timeval timeout{static_cast<time_t>(fakePatience.count()), 0};
      ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      tls = SSL_new(context);
      SSL_set_fd(tls, socket);
      return SSL_accept(tls) == 1;
   }

   // Exactly count bytes, or fewer when the client closed or the deadline passed.
   std::string read(size_t count) {
      std::string data;
      auto deadline = std::chrono::steady_clock::now() + fakePatience;
      while (data.size() < count) {
         auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
         if (left.count() <= 0) break;
         pollfd entry{socket, POLLIN, 0};
         if (!(tls && SSL_pending(tls) > 0) && ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
         char buffer[4096];
         size_t wanted = std::min(sizeof(buffer), count - data.size());
         ssize_t n = tls ? SSL_read(tls, buffer, static_cast<int>(wanted)) : ::recv(socket, buffer, wanted, 0);
         if (n <= 0) break;
         data.append(buffer, size_t(n));
      }
      return data;
   }

   int32_t readInt32() {
      std::string bytes = read(4);
      if (bytes.size() != 4) return -1;
      uint32_t network;
      std::memcpy(&network, bytes.data(), 4);
      return static_cast<int32_t>(ntohl(network));
   }

   // A start-up packet's body after its length; SSL requests are refused with 'N' first.
   std::string readStartup() {
      while (true) {
         int32_t length = readInt32();
         if (length < 8) return {};
         std::string body = read(size_t(length - 4));
         if (body.size() >= 4 && body.compare(0, 4, int32Bytes(80877103)) == 0) {
            send("N");
            continue;
         }
         return body;
      }
   }

   // The name/value pairs of a protocol-3 start-up body.
   static std::map<std::string, std::string> startupParameters(const std::string& body) {
      std::map<std::string, std::string> parameters;
      size_t p = 4;
      while (p < body.size() && body[p]) {
         std::string name(body.c_str() + p);
         p += name.size() + 1;
         std::string value(body.c_str() + p);
         p += value.size() + 1;
         parameters[name] = value;
      }
      return parameters;
   }

   // A protocol-3 message; type 0 when the client closed.
   bool readMessage(char& type, std::string& body) {
      std::string head = read(1);
      if (head.size() != 1) {
         type = 0;
         return false;
      }
      type = head[0];
      int32_t length = readInt32();
      if (length < 4) return false;
      body = read(size_t(length - 4));
      return body.size() == size_t(length - 4);
   }

   // True when the client closes the connection before the deadline without sending anything.
   bool closedWithoutSending() { return read(1).empty(); }

   void send(const std::string& bytes) {
      size_t sent = 0;
      while (sent < bytes.size()) {
         ssize_t n = tls ? SSL_write(tls, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                         : ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
         if (n <= 0) return;
         sent += size_t(n);
      }
   }

   void sendMessage(char type, const std::string& body) {
      send(std::string(1, type) + int32Bytes(static_cast<int32_t>(body.size() + 4)) + body);
   }

   void authenticationOk() { sendMessage('R', int32Bytes(0)); }
   void readyForQuery() { sendMessage('Z', "I"); }
   // Start-up completed: authenticated, keys, ready.
   void welcome() {
      authenticationOk();
      sendMessage('S', cstring("server_version") + cstring("15.0"));
      sendMessage('K', int32Bytes(7) + int32Bytes(8));
      readyForQuery();
   }

   private:
   int socket;
   SSL* tls = nullptr;
};

// Reads the client's messages until it terminates or closes.
inline void awaitTerminate(Peer& peer) {
   char type;
   std::string body;
   while (peer.readMessage(type, body) && type != 'X') {
   }
}

class FakeServer {
   public:
   using Script = std::function<void(Peer&, int connectionNumber)>;

   explicit FakeServer(Script script) : script(std::move(script)) {
      listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof(address);
      if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
         ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
         return;
      }
      portNumber = ntohs(address.sin_port);
      thread = std::thread([this] { serve(); });
   }

   ~FakeServer() {
      stopping = true;
      if (thread.joinable()) thread.join();
      if (listener >= 0) ::close(listener);
   }

   FakeServer(const FakeServer&) = delete;
   FakeServer& operator=(const FakeServer&) = delete;

   int port() const { return portNumber; }
   std::string portText() const { return std::to_string(portNumber); }
   int connections() const { return accepted; }

   private:
   void serve() {
      auto deadline = std::chrono::steady_clock::now() + fakePatience;
      while (!stopping && std::chrono::steady_clock::now() < deadline) {
         pollfd entry{listener, POLLIN, 0};
         if (::poll(&entry, 1, 20) <= 0) continue;
         int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
         if (client < 0) continue;
         {
            // The peer's TLS shutdown writes to the socket, so it must end before the socket is
            // closed and its number handed to another connection.
            Peer peer(client);
            script(peer, accepted++);
         }
         ::close(client);
      }
   }

   Script script;
   int listener = -1;
   int portNumber = 0;
   std::atomic<bool> stopping{false};
   std::atomic<int> accepted{0};
   std::thread thread;
};

}
