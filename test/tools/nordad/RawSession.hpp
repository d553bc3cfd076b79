// A raw protocol connection to either server of a differential test, as a user to a database, and the short
// form of its answers that the two servers must give alike.
#pragma once

#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::test {

class RawSession {
   public:
   RawSession(int port, const std::string& user, const std::string& database) : client(static_cast<uint16_t>(port)) {
      auto field = [](const std::string& text) { return text + std::string(1, '\0'); };
      ready = client.connected &&
         client.send(startupPacket(196608, field("user") + field(user) + field("database") + field(database) + std::string(1, '\0'))) &&
         client.readUntilReady(1).has_value();
   }
   // The messages answering the bytes, which end with one ReadyForQuery; read message by message, as
   // an answer may hold many rows. Each read has the client's deadline.
   std::vector<Message> send(const std::string& bytes) {
      std::vector<Message> messages;
      if (!client.send(bytes)) return messages;
      while (messages.empty() || messages.back().type != 'Z') {
         std::optional<std::string> header = client.read(5);
         if (!header) return {};
         uint32_t length = Session::word(*header, 1);
         std::optional<std::string> body = length > 4 ? client.read(length - 4) : std::string();
         if (length < 4 || !body) return {};
         messages.push_back({(*header)[0], std::move(*body)});
      }
      return messages;
   }

   RawClient client;
   bool ready = false;
};

// The answer in short: summary() with each DataRow's values ("D:1|a|NULL"); parameter statuses and
// notices, which the two servers send of their own accord, are left out.
inline std::string shortAnswer(const std::vector<Message>& messages) {
   if (messages.empty()) return "no answer";
   std::string line;
   std::vector<std::string> shorts = summary(messages);
   for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].type == 'S' || messages[i].type == 'N') continue;
      std::string item = shorts[i];
      if (messages[i].type == 'D') {
         item = "D:";
         bool first = true;
         for (const auto& column : columnsOf(messages[i])) {
            item += (first ? "" : "|") + column.value_or("NULL");
            first = false;
         }
      }
      line += (line.empty() ? "" : " ") + item;
   }
   return line;
}

}
