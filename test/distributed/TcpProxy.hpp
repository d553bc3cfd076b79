// Test support: a TCP relay on a free local port in front of another local port, which a test can
// cut (every relayed connection closed, new ones refused) and restore, to stand for a network failure.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norda::test {

// Relays bytes between clients on a loopback port and a target port, with one acceptor thread and
// a pump thread for each relayed connection. The threads poll for at most 50 ms at a time and then
// look at the atomic flags, so a cut or a stop takes effect without a wakeup. A pump remembers the
// generation it started under and ends when that number changes.
class TcpProxy {
   public:
   explicit TcpProxy(int targetPort) : targetPort(targetPort) {
      listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = loopback(0);
      socklen_t length = sizeof address;
      // Binding to port 0 lets the kernel choose a free port, which getsockname then writes into
      // `address`.
      if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
         // The destructor doesn't run when a constructor throws, so the socket has to be closed
         // here.
         if (listener >= 0) ::close(listener);
         throw std::runtime_error("cannot listen for the proxy");
      }
      listeningPort = ntohs(address.sin_port);
      acceptor = std::thread([this] { acceptLoop(); });
   }
   ~TcpProxy() {
      stopping = true;
      // Joined before the listener is closed and the pumps are collected: afterwards nobody polls
      // the descriptor or adds a thread.
      acceptor.join();
      ::close(listener);
      std::vector<std::thread> ended;
      {
         std::lock_guard lock(mutex);
         ended.swap(pumps);
      }
      for (auto& pump : ended) pump.join();
   }
   TcpProxy(const TcpProxy&) = delete;
   TcpProxy& operator=(const TcpProxy&) = delete;

   int port() const { return listeningPort; }
   // Closes every relayed connection and refuses new ones until restore.
   void cut() {
      blocked = true;
      ++generation;
   }
   // Leaves the generation alone, so connections ended by a cut stay ended and clients have to
   // connect anew.
   void restore() { blocked = false; }

   private:
   static sockaddr_in loopback(int port) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return address;
   }

   void acceptLoop() {
      while (!stopping) {
         pollfd waiting{listener, POLLIN, 0};
         if (::poll(&waiting, 1, 50) <= 0) continue;
         int client = ::accept(listener, nullptr, nullptr);
         if (client < 0) continue;
         // While blocked, the client is still accepted and then closed at once, by the same path
         // as a failed connect to the target.
         int server = blocked ? -1 : ::socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in target = loopback(targetPort);
         if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0) ::close(server);
            ::close(client);
            continue;
         }
         std::lock_guard lock(mutex);
         pumps.emplace_back([this, client, server, started = generation.load()] { pump(client, server, started); });
      }
   }

   // Relays both ways until either side ends, the proxy is cut or it stops.
   void pump(int client, int server, int started) {
      char buffer[16384];
      while (!stopping && generation == started) {
         pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
         if (::poll(ends, 2, 50) <= 0) continue;
         bool open = true;
         for (int side = 0; side < 2 && open; ++side) {
            // Hangups and errors go to the read as well, whose result of 0 or -1 then ends the
            // relay.
            if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(ends[side].fd, buffer, sizeof buffer);
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the test process. A partial send also ends the relay.
            open = got > 0 && ::send(ends[1 - side].fd, buffer, size_t(got), MSG_NOSIGNAL) == got;
         }
         if (!open) break;
      }
      ::close(client);
      ::close(server);
   }

   const int targetPort;
   int listener = -1;
   int listeningPort = 0;
   std::atomic<bool> stopping = false;
   std::atomic<bool> blocked = false;
   std::atomic<int> generation = 0;
   std::mutex mutex;
   // Guarded by `mutex`. Threads that have finished stay here until the destructor joins them.
   std::vector<std::thread> pumps;
   std::thread acceptor;
};

}
