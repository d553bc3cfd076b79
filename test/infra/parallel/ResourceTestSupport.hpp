// Test support for the resource manager and its exchange: collected messages, free ports, datagrams sent by hand.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norda::test {

// Generous: only a hung test ever reaches it.
inline constexpr std::chrono::seconds resourceTimeout{30};

// Collects items that other threads add, and waits for them.
template <class T>
class Collected {
   public:
   void add(const T& item) {
      {
         std::lock_guard guard(lock);
         items.push_back(item);
      }
      changed.notify_all();
   }
   std::vector<T> snapshot() const {
      std::lock_guard guard(lock);
      return items;
   }
   // False when the condition did not hold within the timeout.
   bool waitFor(const std::function<bool(const std::vector<T>&)>& condition) const {
      std::unique_lock guard(lock);
      return changed.wait_for(guard, resourceTimeout, [&] { return condition(items); });
   }

   private:
   mutable std::mutex lock;
   mutable std::condition_variable changed;
   std::vector<T> items;
};

class Messages : public Collected<std::string> {
   public:
   std::function<void(const std::string&)> callback() {
      return [this](const std::string& message) { add(message); };
   }
   bool waitForMessage(const std::string& message) const {
      return waitFor([&](const std::vector<std::string>& items) { return std::ranges::count(items, message) != 0; });
   }
   size_t count(const std::string& message) const { return std::ranges::count(snapshot(), message); }
   // Messages that begin with the prefix.
   size_t countPrefix(const std::string& prefix) const {
      return std::ranges::count_if(snapshot(), [&](const std::string& item) { return item.starts_with(prefix); });
   }
};

// A UDP port on the loopback broadcast address that nobody else in the test run binds.
inline uint16_t freeBroadcastPort() {
   boost::asio::io_context context;
   boost::asio::ip::udp::socket socket(context, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.255.255.255"), 0));
   return socket.local_endpoint().port();
}

// Sends bytes to 127.255.255.255 on the port from a socket bound to the source address.
inline void sendDatagram(uint16_t port, const void* bytes, size_t length, const char* source = "127.0.0.1") {
   boost::asio::io_context context;
   boost::asio::ip::udp::socket socket(context, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4(source), 0));
   socket.set_option(boost::asio::socket_base::broadcast(true));
   boost::asio::ip::udp::endpoint target(boost::asio::ip::make_address_v4("127.255.255.255"), port);
   socket.send_to(boost::asio::buffer(bytes, length), target);
}

}
