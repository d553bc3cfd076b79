// The reconnect of a lost connection within the window a server announces with connection migration, against a
// scripted server on the loopback address: the first connection is dropped after its start-up, the server then
// refuses some connection attempts (not up yet) and finally answers on a new connection. nordad itself refuses to
// carry a session over ("Session migration is not implemented yet."), so only the client's side can be shown.
#include "api/Logging.hpp"
#include "api/ProtocolConnection.hpp"
#include "api/include/norda/nordaapi.h"
#include "test/postgres/libpq/FakeServer.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nordaapi {
namespace {

using norda::pq::test::FakeServer;
using norda::pq::test::Peer;
using norda::pq::test::cstring;
using norda::pq::test::int16Bytes;
using norda::pq::test::int32Bytes;

struct Events {
   std::mutex mutex;
   std::vector<std::pair<std::string, std::string>> logged;
   static void record(norda_log_level_t, const char* topic, const char* value, void* context) {
      auto* self = static_cast<Events*>(context);
      std::lock_guard lock(self->mutex);
      self->logged.emplace_back(topic, value);
   }
   std::vector<std::string> valuesOf(const std::string& topic) {
      std::lock_guard lock(mutex);
      std::vector<std::string> values;
      for (const auto& [name, value] : logged)
         if (name == topic) values.push_back(value);
      return values;
   }
};

void welcome(Peer& peer, const std::string& migration, const std::string& timeout) {
   peer.authenticationOk();
   peer.sendMessage('S', cstring("connection_migration") + cstring(migration));
   peer.sendMessage('S', cstring("connection_migration_timeout") + cstring(timeout));
   peer.sendMessage('K', int32Bytes(7) + int32Bytes(8));
   peer.readyForQuery();
}

// Answers one simple query with the single value 1, then waits for the client to leave.
void answerOneQuery(Peer& peer) {
   char type = 0;
   std::string body;
   if (!peer.readMessage(type, body) || type != 'Q') return;
   peer.sendMessage('T', int16Bytes(1) + cstring("one") + int32Bytes(0) + int16Bytes(0) + int32Bytes(23) + int16Bytes(4) +
                            int32Bytes(-1) + int16Bytes(0));
   peer.sendMessage('D', int16Bytes(1) + int32Bytes(1) + "1");
   peer.sendMessage('C', cstring("SELECT 1"));
   peer.readyForQuery();
   norda::pq::test::awaitTerminate(peer);
}

// True once the peer's end of the socket is seen closed, within the deadline.
bool closedByPeer(norda::pq::PGconnection* connection) {
   pollfd entry{norda::pq::PQsocket(connection), POLLIN | POLLRDHUP, 0};
   return ::poll(&entry, 1, 10000) == 1;
}

TEST(ConnectionMigration, ALostConnectionIsReconnectedOnlyWithinTheAnnouncedWindow) {
   struct Case {
      const char* migration;
      const char* timeout;
      // Connection attempts refused before the server answers again.
      int refusedAttempts;
      bool reconnects;
   };
   const Case cases[] = {
      {"on", "30", 2, true},
      {"on", "0", 0, false},
      {"ON", "30", 0, false},
      {"on ", "30", 0, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.migration) + "/" + c.timeout);
      std::atomic<bool> firstDropped{false};
      FakeServer server([&](Peer& peer, int number) {
         peer.readStartup();
         if (number == 0) {
            welcome(peer, c.migration, c.timeout);
            firstDropped = true;
            return;
         }
         if (number <= c.refusedAttempts) return;
         welcome(peer, c.migration, c.timeout);
         answerOneQuery(peer);
      });
      ASSERT_NE(server.port(), 0);
      const std::string port = server.portText();
      const char* keywords[] = {"host", "port", "user", "sslmode", "connect_timeout", nullptr};
      const char* values[] = {"127.0.0.1", port.c_str(), "migrant", "disable", "10", nullptr};
      ProtocolConnection connection = connectWithArrays(keywords, values);
      ASSERT_FALSE(isBad(connection.get())) << norda::pq::PQerrorMessage(connection.get());
      ASSERT_TRUE(closedByPeer(connection.get()));
      ASSERT_TRUE(firstDropped);

      Events events;
      norda_log_set_log_function(&Events::record, &events);
      std::string state;
      std::string answer;
      try {
         sendQuery(connection.get(), "SELECT 1");
         Result result = nextResult(connection.get());
         if (auto value = result ? fieldValue(result.get(), 0, 0) : std::nullopt) answer.assign(value->first, value->second);
         discardPendingResults(connection.get(), std::move(result));
      } catch (const Error& error) {
         state = error.sqlstate();
      }
      norda_log_set_log_function(nullptr, nullptr);

      std::vector<std::string> attempts = events.valuesOf("connection-alive-check-failed-will-reconnect");
      if (c.reconnects) {
         EXPECT_EQ(state, "");
         EXPECT_EQ(answer, "1");
         // One attempt per refused connection and the one that succeeded, with non-decreasing elapsed seconds.
         ASSERT_EQ(attempts.size(), static_cast<size_t>(c.refusedAttempts + 1));
         long long previous = -1;
         for (const std::string& text : attempts) {
            ASSERT_EQ(text.rfind("{expired-seconds: ", 0), 0u) << text;
            long long seconds = std::stoll(text.substr(std::string("{expired-seconds: ").size()));
            EXPECT_GE(seconds, previous) << text;
            previous = seconds;
            EXPECT_NE(text.find(", timeout-seconds: 30}"), std::string::npos) << text;
         }
         EXPECT_TRUE(events.valuesOf("connection-alive-check-failed-fatal").empty());
      } else {
         EXPECT_EQ(state, "08006");
         EXPECT_TRUE(attempts.empty());
         EXPECT_EQ(events.valuesOf("connection-alive-check-failed-fatal").size(), 1u);
         EXPECT_EQ(server.connections(), 1);
      }
   }
}

}
}
