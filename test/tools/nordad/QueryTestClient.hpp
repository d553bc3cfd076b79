// A raw protocol client that has completed the start-up, and a short form of the messages it receives.
#pragma once

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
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
   // The server's alive probes (ParameterStatus "alive", sent to a connection that is not reading at the
   // moment of a check) may fall into any answer; they are left out.
   std::vector<Message> send(const std::string& bytes) {
      if (!client.send(bytes)) return {};
      auto reply = client.readUntilReady(1);
      if (!reply) return {};
      std::vector<Message> messages = splitMessages(*reply);
      std::erase_if(messages, [](const Message& m) { return m.type == 'S' && m.body.starts_with(std::string("alive\0", 6)); });
      return messages;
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

// The column values of a DataRow body; none for NULL.
inline std::vector<std::optional<std::string>> columnsOf(const Message& row) {
   std::vector<std::optional<std::string>> columns;
   size_t count = (static_cast<uint8_t>(row.body[0]) << 8) | static_cast<uint8_t>(row.body[1]);
   size_t at = 2;
   for (size_t i = 0; i < count; ++i) {
      uint32_t length = Session::word(row.body, at);
      at += 4;
      if (length == 0xFFFFFFFFu) {
         columns.emplace_back(std::nullopt);
         continue;
      }
      columns.emplace_back(row.body.substr(at, length));
      at += length;
   }
   return columns;
}

// One field of a RowDescription body.
struct DescribedColumn {
   std::string name;
   uint32_t tableOid;
   int16_t attribute;
   uint32_t typeOid;
   int16_t typeSize;
   int32_t typeModifier;
   int16_t format;
   bool operator==(const DescribedColumn&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const DescribedColumn& c) {
   return out << "{" << c.name << " " << c.tableOid << " " << c.attribute << " " << c.typeOid << " " << c.typeSize << " "
              << c.typeModifier << " " << c.format << "}";
}

inline std::vector<DescribedColumn> describedColumns(const Message& description) {
   auto int16 = [&](size_t at) { return static_cast<int16_t>((static_cast<uint8_t>(description.body[at]) << 8) | static_cast<uint8_t>(description.body[at + 1])); };
   std::vector<DescribedColumn> columns;
   size_t count = static_cast<uint16_t>(int16(0));
   size_t at = 2;
   for (size_t i = 0; i < count; ++i) {
      size_t end = description.body.find('\0', at);
      DescribedColumn column;
      column.name = description.body.substr(at, end - at);
      at = end + 1;
      column.tableOid = Session::word(description.body, at);
      column.attribute = int16(at + 4);
      column.typeOid = Session::word(description.body, at + 6);
      column.typeSize = int16(at + 10);
      column.typeModifier = static_cast<int32_t>(Session::word(description.body, at + 12));
      column.format = int16(at + 16);
      at += 18;
      columns.push_back(column);
   }
   return columns;
}

}
