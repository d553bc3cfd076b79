// A raw protocol client that has completed the start-up, and a short form of the messages it receives.
#pragma once

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include <string>
#include <vector>

namespace server::test {

// A client that has completed the start-up and knows its connection's cancel key.
class Session {
   public:
   explicit Session(uint16_t port) : client(port) {
      if (!client.connected || !client.send(startupPacket(196608, std::string("user\0me\0\0", 9)))) return;
      auto reply = client.readUntilReady(1);
      if (!reply) return;
      for (const auto& message : splitMessages(*reply)) {
         if (message.type != 'K' || message.body.size() != 8) continue;
         processId = word(message.body, 0);
         secret = word(message.body, 4);
         ready = true;
      }
   }

   // The messages answering one Query, up to and including its ReadyForQuery.
   std::vector<Message> query(const std::string& text) { return send(frontend('Q', text + std::string(1, '\0'))); }
   std::vector<Message> send(const std::string& bytes) {
      if (!client.send(bytes)) return {};
      auto reply = client.readUntilReady(1);
      return reply ? splitMessages(*reply) : std::vector<Message>{};
   }

   static uint32_t word(const std::string& bytes, size_t at) {
      return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
   }

   RawClient client;
   bool ready = false;
   uint32_t processId = 0;
   uint32_t secret = 0;
};

// Each message in a short form: "C:BEGIN", "N:25001", "E:25P02", "I", "Z:T".
inline std::vector<std::string> summary(const std::vector<Message>& messages) {
   std::vector<std::string> result;
   for (const auto& message : messages) {
      switch (message.type) {
         case 'C': result.push_back("C:" + message.body.substr(0, message.body.find('\0'))); break;
         case 'E':
         case 'N': result.push_back(std::string(1, message.type) + ":" + errorField(message.body, 'C')); break;
         case 'Z': result.push_back("Z:" + message.body); break;
         default: result.push_back(std::string(1, message.type)); break;
      }
   }
   return result;
}

using Summary = std::vector<std::string>;

}
