// Message lengths past the protocol's bounds are refused from the header alone: a client that announces a Query
// or Parse message longer than max_query_size allows, or any other message longer than its type may be, gets
// 08P01 and loses the connection before it has sent a byte of the body, so the server holds none of it.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace server::test {
namespace {

std::string header(char type, uint32_t length) {
   std::string bytes(1, type);
   for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
   return bytes;
}

std::string startupOf(const std::string& user, const std::string& database) {
   auto field = [](const std::string& text) { return text + std::string(1, '\0'); };
   return startupPacket(196608, field("user") + field(user) + field("database") + field(database) + std::string(1, '\0'));
}

class MessageLengthLimit : public testing::Test {
   protected:
   static void SetUpTestSuite() { server = new ServedNordad({"--max-query-size=100000"}); }
   static void TearDownTestSuite() {
      delete server;
      server = nullptr;
   }
   void SetUp() override { ASSERT_TRUE(server->ready()) << server->failure(); }

   // A session that has logged in, or none.
   static std::unique_ptr<RawClient> loggedIn() {
      auto client = std::make_unique<RawClient>(static_cast<uint16_t>(server->listeningPort()));
      if (!client->connected || !client->send(startupOf("harness", server->databasePath())) || !client->readUntilReady(1))
         return nullptr;
      return client;
   }

   inline static ServedNordad* server = nullptr;
};

TEST_F(MessageLengthLimit, AnnouncedLengthsPastTheBoundsEndTheConnectionAtOnce) {
   struct Case {
      char type;
      uint32_t length;
   };
   // The query limit is max_query_size with room for the rest of a Parse message; 200 MB is past any limit.
   const std::vector<Case> cases = {{'Q', 200u * 1024 * 1024}, {'Q', 100000 + 2 * 1024 * 1024},
      {'P', 100000 + 2 * 1024 * 1024}, {'S', 20000}, {'E', 1u << 20}, {'B', 0x7FFFFFFFu}, {'d', 0xFFFFFFF0u}};
   for (const Case& c : cases) {
      auto client = loggedIn();
      ASSERT_TRUE(client);
      // Only the header: the answer comes without the body.
      ASSERT_TRUE(client->send(header(c.type, c.length)));
      std::optional<std::string> rest = client->readToEnd();
      ASSERT_TRUE(rest) << c.type << " " << c.length << ": no answer before the deadline";
      std::vector<Message> messages = splitMessages(*rest);
      ASSERT_EQ(messages.size(), 1u) << c.type << " " << c.length;
      EXPECT_EQ(messages[0].type, 'E');
      EXPECT_EQ(errorField(messages[0].body, 'C'), "08P01") << c.type << " " << c.length;
   }
   // The server goes on serving.
   auto client = loggedIn();
   ASSERT_TRUE(client);
   ASSERT_TRUE(client->send(frontend('Q', std::string("SELECT 1") + '\0')));
   EXPECT_TRUE(client->readUntilReady(1));
}

TEST_F(MessageLengthLimit, TextsALittleOverTheLimitAreRefusedAndTheConnectionStays) {
   auto client = loggedIn();
   ASSERT_TRUE(client);
   ASSERT_TRUE(client->send(frontend('Q', "SELECT 1" + std::string(100000, ' ') + '\0')));
   std::optional<std::string> answer = client->readUntilReady(1);
   ASSERT_TRUE(answer);
   std::vector<Message> messages = splitMessages(*answer);
   ASSERT_EQ(messages.size(), 2u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "53400");
   ASSERT_TRUE(client->send(frontend('Q', std::string("SELECT 1") + '\0')));
   EXPECT_TRUE(client->readUntilReady(1));
}

}
}
