// Protocol fuzzing over a live listener: seeded random and mutated client sessions (start-up, SCRAM, MD5, simple and extended query); after each batch the server must accept a normal client, hold no connection and no memory beyond a bound.
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace server::test {
namespace {

// The messages of one client session, the start-up packet first.
using Session = std::vector<std::string>;

std::string cstring(const std::string& text) { return text + std::string(1, '\0'); }
std::string int16Bytes(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }
std::string query(const std::string& text) { return frontend('Q', cstring(text)); }

// Valid sessions the mutations start from.
std::vector<Session> seedSessions() {
   std::string parseBegin = frontend('P', cstring("b") + cstring("BEGIN") + int16Bytes(0));
   std::string parseCommit = frontend('P', cstring("") + cstring("COMMIT") + int16Bytes(1) + int32Bytes(23));
   std::string bindBegin = frontend('B', cstring("") + cstring("b") + int16Bytes(1) + int16Bytes(0) + int16Bytes(0) +
      int16Bytes(1) + int16Bytes(1));
   std::string bindValue = frontend('B', cstring("p") + cstring("") + int16Bytes(0) + int16Bytes(1) + int32Bytes(1) + "7" +
      int16Bytes(0));
   std::string execute = frontend('E', cstring("") + int32Bytes(0));
   std::string sync = frontend('S', "");
   std::string terminate = frontend('X', "");
   return {
      {startupMessage("trusty", {{"application_name", "fuzz"}}), query("BEGIN"), query("select 1"), query("COMMIT"),
         query(""), terminate},
      {startupMessage("trusty"), parseBegin, bindBegin, frontend('D', cstring("P")), execute, sync, parseCommit,
         bindValue, frontend('D', cstring("S")), frontend('E', cstring("p") + int32Bytes(5)), frontend('H', ""),
         frontend('C', cstring("Sb")), frontend('C', cstring("P")), sync, frontend('P', cstring("") + cstring("select 1") +
         int16Bytes(0)), sync, terminate},
      {startupMessage("scrammy"), saslInitialResponse("n,,n=,r=fuzznonce0123456789"),
         frontend('p', "c=biws,r=fuzznonce0123456789server,p=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), query("BEGIN")},
      {startupMessage("md5user"), frontend('p', cstring("md50123456789abcdef0123456789abcdef")), query("COMMIT")},
      {startupPacket(80877103), startupMessage("trusty", {{"options", "-c log_connection=on"}}), query("ROLLBACK"),
         parseBegin, sync, terminate},
      {startupPacket(80877104), startupMessage("trusty", {{"database", R"([{"alias": "a", "path": "p"}])"}}), query("BEGIN")},
      {startupPacket(80877102, int32Bytes(1) + int32Bytes(12345))},
   };
}

class Mutator {
   public:
   explicit Mutator(uint32_t seed) : random(seed) {}

   std::string next(const std::vector<Session>& seeds) {
      // Now and then pure junk, with or without a valid start-up in front of it.
      if (chance(10)) {
         std::string junk = bytes(uniform(1, 512));
         return chance(2) ? seeds[0][0] + junk : junk;
      }
      Session session = seeds[uniform(0, seeds.size() - 1)];
      for (size_t n = uniform(1, 3); n > 0; --n) mutateMessages(session, seeds);
      std::string joined;
      for (const auto& message : session) joined += message;
      for (size_t n = uniform(0, 2); n > 0 && !joined.empty(); --n) mutateBytes(joined);
      return joined;
   }

   private:
   size_t uniform(size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random); }
   bool chance(size_t oneIn) { return uniform(1, oneIn) == 1; }
   std::string bytes(size_t count) {
      std::string text(count, '\0');
      for (auto& c : text) c = static_cast<char>(uniform(0, 255));
      return text;
   }

   void mutateMessages(Session& session, const std::vector<Session>& seeds) {
      if (session.empty()) return;
      size_t at = uniform(0, session.size() - 1);
      switch (uniform(0, 6)) {
         case 0: session.erase(session.begin() + static_cast<ptrdiff_t>(at)); break;
         case 1: session.insert(session.begin() + static_cast<ptrdiff_t>(at), session[at]); break;
         case 2: std::swap(session[at], session[uniform(0, session.size() - 1)]); break;
         case 3: {
            // A message of another session, start-up packets included.
            const Session& other = seeds[uniform(0, seeds.size() - 1)];
            session.insert(session.begin() + static_cast<ptrdiff_t>(at), other[uniform(0, other.size() - 1)]);
            break;
         }
         case 4: {
            // Another length field: the offset is 0 for a start-up packet, 1 for a message.
            std::string& message = session[at];
            size_t offset = at == 0 || message.size() < 5 ? 0 : 1;
            if (message.size() < offset + 4) break;
            uint32_t actual = readInt32(message, offset);
            const uint32_t lengths[] = {0, 1, 3, 4, 5, actual - 1, actual + 1, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u,
               static_cast<uint32_t>(uniform(0, 65536))};
            message.replace(offset, 4, int32Bytes(lengths[uniform(0, std::size(lengths) - 1)]));
            break;
         }
         case 5:
            if (!session[at].empty() && at != 0) session[at][0] = static_cast<char>(uniform(0, 255));
            break;
         case 6: session[at] = session[at].substr(0, uniform(0, session[at].size())); break;
      }
   }

   void mutateBytes(std::string& text) {
      size_t at = uniform(0, text.size() - 1);
      switch (uniform(0, 4)) {
         case 0: text[at] = static_cast<char>(text[at] ^ (1 << uniform(0, 7))); break;
         case 1: text[at] = static_cast<char>(uniform(0, 255)); break;
         case 2: text.insert(at, bytes(uniform(1, 16))); break;
         case 3: text.erase(at, uniform(1, 16)); break;
         case 4: text.insert(at, text.substr(at, uniform(1, 64))); break;
      }
   }

   std::mt19937 random;
};

std::string hex(const std::string& bytes) {
   static constexpr char digits[] = "0123456789abcdef";
   std::string text;
   for (unsigned char c : bytes.substr(0, 256)) {
      text += digits[c >> 4];
      text += digits[c & 15];
   }
   return text;
}

class ProtocolFuzz : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.authenticator.setUsers(testUsers());
   }

   // A normal client completes its start-up and leaves.
   bool normalClientStarts() {
      RawClient client(server.port);
      if (!client.connected || !client.send(startupMessage("trusty"))) return false;
      auto reply = client.readUntilReady(1);
      if (!reply) return false;
      client.send(frontend('X', ""));
      auto messages = splitMessages(*reply);
      return !messages.empty() && messages.front().type == 'R' && messages.back().type == 'Z';
   }

   LiveServer server;
};

TEST_F(ProtocolFuzz, MutatedSessionsNeverStopTheServer) {
   norda::test::TestSeed seed(20261226);
   constexpr size_t batches = 16;
   constexpr size_t batchSize = 25;
   constexpr size_t clientThreads = 4;
   // Memory the server may still hold once every fuzzed connection is gone, and at most during a batch.
   constexpr uint64_t residueBound = 32u * 1024 * 1024;
   constexpr uint64_t peakBound = 256u * 1024 * 1024;
   auto& tracker = server.environment.getInfrastructure().getRootMemoryTracker();
   ASSERT_TRUE(normalClientStarts());
   ASSERT_TRUE(server.waitForOpen(0));
   uint64_t baseline = tracker.current.load();
   std::vector<Session> seeds = seedSessions();
   Mutator mutator(static_cast<uint32_t>(seed.value));
   for (size_t batch = 0; batch < batches; ++batch) {
      tracker.resetPeak();
      // The sequences of a batch are made here, so that the seed fixes them whatever the threads do.
      std::vector<std::string> sequences;
      for (size_t i = 0; i < batchSize; ++i) sequences.push_back(mutator.next(seeds));
      // Clients run side by side; each thread reports the sequences the server did not close.
      std::vector<std::vector<size_t>> unclosed(clientThreads);
      {
         std::vector<std::jthread> threads;
         for (size_t t = 0; t < clientThreads; ++t)
            threads.emplace_back([&, t] {
               for (size_t i = t; i < sequences.size(); i += clientThreads) {
                  RawClient client(server.port);
                  // The server may close before it has read everything: a failed send is part of the game.
                  if (client.connected) client.send(sequences[i]);
                  client.shutdownWrite();
                  if (!client.connected || !client.readToEnd()) unclosed[t].push_back(i);
               }
            });
      }
      for (const auto& list : unclosed)
         for (size_t i : list)
            ADD_FAILURE() << "no close after sequence " << batch * batchSize + i << ": " << hex(sequences[i]);
      ASSERT_TRUE(server.waitForOpen(0)) << "batch " << batch;
      ASSERT_TRUE(normalClientStarts()) << "batch " << batch;
      ASSERT_TRUE(server.waitForOpen(0)) << "batch " << batch;
      EXPECT_LT(tracker.peak.load(), baseline + peakBound) << "batch " << batch;
      EXPECT_LT(tracker.current.load(), baseline + residueBound) << "batch " << batch;
   }
}

}
}
