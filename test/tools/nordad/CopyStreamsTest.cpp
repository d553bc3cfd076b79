// Tests of the COPY streams over a live connection's socket: the writer's messages and chunks,
// the reader's packet queue, the messages it skips and refuses, a client that goes away, and
// output queued before a stream that must reach the client first.
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/LibpqStdinReader.hpp"
#include "tools/nordad/LibpqStdoutWriter.hpp"

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/ExternalSourceReader.hpp"
#include "rts/statement/ExternalTargetWriter.hpp"
#include "rts/statement/Statement.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace server::test {
namespace {

// Runs work on a thread of its own, joined on every exit path.
class Beside {
   public:
   // The thread starts inside the initializer, so work may already be running before the
   // constructor returns; whatever it captures by reference has to outlive this object.
   explicit Beside(std::function<void()> work) : thread(std::move(work)) {}
   ~Beside() { join(); }
   Beside(const Beside&) = delete;
   Beside& operator=(const Beside&) = delete;
   // The joinable check makes a second call harmless: LargeInputInPiecesArrivesWhole joins its
   // sender explicitly, and the destructor then finds nothing left to join.
   void join() {
      if (thread.joinable()) thread.join();
   }

   private:
   std::thread thread;
};

// Ends the client's side of the stream when a test has not finished within the patience, so
// that a server read waiting for bytes that never come fails instead of hanging.
class Watchdog {
   public:
   // The guard thread sleeps on the condition for the length of the patience. It captures this and
   // the client by reference, so both must stay alive until the guard is joined.
   explicit Watchdog(RawClient& client)
      : guard([this, &client] {
           std::unique_lock lock(mutex);
           // With a predicate, wait_for returns the predicate's final value: true as soon as
           // dismissed is set, also if that happened before the wait began, and false when the
           // time ran out with the flag still unset. Spurious wakeups therefore do not shut down
           // the client.
           if (!condition.wait_for(lock, patience, [this] { return dismissed; })) client.shutdownWrite();
        }) {}
   // Dismisses the guard and wakes it, so a test that finishes early does not sit out the
   // patience. The thread itself is joined afterwards, when the guard member is destroyed.
   ~Watchdog() {
      {
         // Setting the flag under the mutex closes the gap between the guard's check of the
         // predicate and its going to sleep; without the lock the notification could fall into
         // that gap and be lost.
         std::lock_guard lock(mutex);
         dismissed = true;
      }
      condition.notify_all();
   }
   Watchdog(const Watchdog&) = delete;
   Watchdog& operator=(const Watchdog&) = delete;

   private:
   std::mutex mutex;
   std::condition_variable condition;
   bool dismissed = false;
   // Must stay the last member. Members are built in declaration order and destroyed in reverse,
   // so the thread starts after the mutex, condition and flag exist and is joined before they go
   // away.
   Beside guard;
};

// Frames a payload as one CopyData message. In the byte counts below such a message takes 5 bytes,
// one for the type and four for the length, plus its payload.
std::string copyData(const std::string& payload) { return frontend('d', payload); }
const std::string copyDone = frontend('c', "");

// One idle connection of a live server and its client; the test thread plays the worker that
// runs the COPY statement.
class CopyStreams : public testing::Test {
   protected:
   void SetUp() override {
      client = openIdleConnection(server, connection);
      // A fatal failure here skips the test body, and the watchdog below is not created from a
      // null client.
      ASSERT_TRUE(client);
      watchdog = std::make_unique<Watchdog>(*client);
   }
   // Stops the guard thread while the client it refers to still exists.
   void TearDown() override { watchdog.reset(); }

   // Opens a text reader and takes its CopyInResponse off the client's socket, so that a test's
   // next client read starts at whatever the server sends after it. The response has a type byte,
   // 7 bytes of length, overall format and column count, and 2 bytes per column: 12 bytes for the
   // default two columns.
   std::unique_ptr<LibpqStdinReader> openReader(uint16_t columns = 2) {
      auto reader = std::make_unique<LibpqStdinReader>(*connection, columns, false, record);
      auto response = client->read(1 + 7 + 2 * columns);
      EXPECT_TRUE(response && (*response)[0] == 'G');
      return reader;
   }

   // The type bytes of the messages in the next bytes the client receives.
   std::string typesReceived(size_t bytes) {
      // Stays empty when the read fails, so the caller's comparison with the expected types fails
      // too.
      std::string types;
      if (auto received = client->read(bytes))
         for (const Message& message : splitMessages(*received)) types += message.type;
      return types;
   }

   // Tells whether a COPY stream currently has the connection's communicator for itself. The flag
   // is read inside withConnection, under the connection's lock; if the callback does not run, the
   // expectation fails and the result is false.
   bool heldByStream() {
      bool held = false;
      EXPECT_TRUE(server.withConnection([&](ClientConnection& open, SerialLock&) { held = open.getCommunicator().isExclusiveUse(); }));
      return held;
   }

   // Declared before the client and the watchdog and thus destroyed after them.
   LiveServer server;
   std::unique_ptr<RawClient> client;
   std::unique_ptr<Watchdog> watchdog;
   // Not owned; passed to openIdleConnection in SetUp together with the server.
   ClientConnection* connection = nullptr;
   // The streams write their start, end and byte counts into this record, which the tests inspect
   // afterwards.
   Query record{std::string("COPY t FROM STDIN")};
};

TEST_F(CopyStreams, BinaryStreamsAreAnnouncedInFormatOneForTheStreamAndEveryColumn) {
   {
      LibpqStdoutWriter writer(*connection, 2, true, record);
      writer.finish();
   }
   // For two columns the CopyOutResponse takes 1 + 7 + 2 * 2 = 12 bytes, and the CopyDone after it
   // 5.
   auto out = client->read(12 + 5);
   ASSERT_TRUE(out);
   // The length 0x0b is 11: it counts itself (4), the format (1), the column count (2) and two
   // column formats (4), but not the type byte.
   EXPECT_EQ(out->substr(0, 12), std::string("H\0\0\0\x0b\x01\0\x02\0\x01\0\x01", 12));
   LibpqStdinReader reader(*connection, 1, true, record);
   auto in = client->read(10);
   ASSERT_TRUE(in);
   EXPECT_EQ(*in, std::string("G\0\0\0\x09\x01\0\x01\0\x01", 10));
}

TEST_F(CopyStreams, AWriterSendsItsResponseTheDataAndCopyDone) {
   {
      LibpqStdoutWriter writer(*connection, 3, false, record);
      EXPECT_TRUE(heldByStream());
      // A row's pieces go in one message at its end; what follows the last row goes at the finish.
      writer.write("a", 1);
      writer.write("bc", 2);
      writer.endRow();
      writer.write("", 0);
      writer.write("de", 2);
      writer.finish();
      // The finish gives the transport back, not the destructor: the writer is still in scope
      // here.
      EXPECT_FALSE(heldByStream());
   }
   // The response for three columns (8 + 6), "abc" (5 + 3), "de" (5 + 2) and CopyDone (5). The
   // empty write before "de" adds no message of its own.
   auto bytes = client->read(14 + 8 + 7 + 5);
   ASSERT_TRUE(bytes);
   auto messages = splitMessages(*bytes);
   ASSERT_EQ(messages.size(), 4u);
   EXPECT_EQ(bytes->substr(0, 14), std::string("H\0\0\0\x0d\0\0\x03\0\0\0\0\0\0", 14));
   EXPECT_EQ(messages[1].type, 'd');
   EXPECT_EQ(messages[1].body, "abc");
   EXPECT_EQ(messages[2].body, "de");
   EXPECT_EQ(messages[3].type, 'c');
   EXPECT_EQ(messages[3].body, "");
   // Counts payload without framing: 3 bytes of "abc" and 2 of "de".
   EXPECT_EQ(record.copyDataOutSize, 5u);
   ASSERT_TRUE(record.copyDataStart && record.copyDataEnd);
}

TEST_F(CopyStreams, AWriteIsCutIntoCopyDataOfSixteenMebibytes) {
   constexpr uint64_t limit = 16777216;
   // One byte over the limit, marked with a different letter, so that the second message can be
   // recognized as the tail.
   std::string data(limit + 1, 'x');
   data.back() = 'y';
   std::optional<std::string> received;
   {
      // The client has to read while the writer sends, as 16 MiB can outgrow the socket buffers
      // and the writer would then wait for a reader. Leaving the block joins this thread, which
      // makes received valid to inspect below.
      Beside reader([&] {
         received = client->read(10 + (5 + limit) + (5 + 1) + 5);
         // After a failed read nobody drains the socket any more; closing it makes a blocked
         // writer fail instead of waiting.
         if (!received) client->close();
      });
      LibpqStdoutWriter writer(*connection, 1, false, record);
      writer.write(data.data(), data.size());
      writer.finish();
   }
   ASSERT_TRUE(received);
   auto messages = splitMessages(*received);
   ASSERT_EQ(messages.size(), 4u);
   EXPECT_EQ(messages[1].body.size(), limit);
   EXPECT_EQ(messages[2].body, "y");
   EXPECT_EQ(messages[3].type, 'c');
   EXPECT_EQ(record.copyDataOutSize, limit + 1);
}

TEST_F(CopyStreams, AWriterDestroyedUnfinishedGivesTheTransportBackWithoutCopyDone) {
   {
      LibpqStdoutWriter writer(*connection, 1, false, record);
      writer.write("a", 1);
      writer.endRow();
      // The unfinished row is not sent.
      writer.write("b", 1);
   }
   EXPECT_FALSE(heldByStream());
   // The count stays unset for a stream that did not finish, even though the row "a" was sent.
   EXPECT_FALSE(record.copyDataOutSize);
   // Output the connection sends afterwards follows the stream's messages.
   ASSERT_TRUE(server.withConnection([](ClientConnection& open, SerialLock& lock) {
      appendParameterStatus(lock, open.getWriteBuffer(), "k", "v");
      open.getWriteBuffer().forceSending(lock);
   }));
   // The response for one column (10), "a" (6) and the ParameterStatus (1 + 4 + "k" and "v" with
   // their terminators = 9). A message for "b" would show up as a second d.
   EXPECT_EQ(typesReceived(10 + 6 + 9), "HdS");
}

TEST_F(CopyStreams, OutputQueuedBeforeTheStreamReachesTheClientFirst) {
   ASSERT_TRUE(server.withConnection([](ClientConnection& open, SerialLock& lock) {
      // Only queued, without forceSending, so the bytes are still in the write buffer when the
      // writer opens its stream.
      appendParameterStatus(lock, open.getWriteBuffer(), "k", "v");
   }));
   {
      LibpqStdoutWriter writer(*connection, 0, false, record);
      writer.finish();
   }
   EXPECT_EQ(typesReceived(9 + 8 + 5), "SHc");
}

TEST_F(CopyStreams, TheExecutionInputRefusesMoreColumnsThanACopyResponseOfLibpqHoldsBeforeSendingAnything) {
   // libpq drops the connection on a CopyInResponse or CopyOutResponse longer than 30000 bytes: 7 bytes and 2 per
   // column hold 14996 columns. More than 65535 output columns keep the message of a query's result.
   LibpqExecutionInputInfo input(connection->getWriteBuffer(), nullptr, *connection, record);
   const struct {
      bool in;
      uint64_t columns;
      const char* message;
   } refusals[] = {
      {false, 65536, "The query returns too many columns."},
      {false, 14997, "COPY through the client connection takes at most 14996 columns, not 14997."},
      {true, 14997, "COPY through the client connection takes at most 14996 columns, not 14997."},
      {true, 65535, "COPY through the client connection takes at most 14996 columns, not 65535."},
   };
   for (const auto& refusal : refusals) {
      try {
         if (refusal.in)
            input.createStdinReader(static_cast<uint16_t>(refusal.columns), false);
         else
            input.createStdoutWriter(refusal.columns, false);
         ADD_FAILURE() << refusal.columns << ": no error";
      } catch (const norda::RuntimeException& error) {
         EXPECT_EQ(error.state, norda::makeSqlstate("54011")) << refusal.columns;
         EXPECT_STREQ(error.message.original(), refusal.message);
      }
      // A refused stream must not leave the transport claimed. That nothing was sent either shows
      // below, where the first byte the client reads is the H of the accepted writer.
      EXPECT_FALSE(heldByStream());
   }
   // The longest response libpq takes: 29999 bytes with its length field.
   auto writer = input.createStdoutWriter(14996, false);
   auto header = client->read(8);
   ASSERT_TRUE(header);
   // 0x752f is 29999 = 4 + 1 + 2 + 2 * 14996, and 0x3a94 is 14996. One more column would make it
   // 30001.
   EXPECT_EQ(*header, std::string("H\0\0\x75\x2f\0\x3a\x94", 8));
   ASSERT_TRUE(client->read(2 * 14996));
   // Frees the transport for the reader. The writer did not finish, so no CopyDone precedes the G
   // read next.
   writer.reset();
   auto reader = input.createStdinReader(14996, false);
   header = client->read(8);
   ASSERT_TRUE(header);
   EXPECT_EQ(*header, std::string("G\0\0\x75\x2f\0\x3a\x94", 8));
   ASSERT_TRUE(client->read(2 * 14996));
}

// The base class, which has no connection behind it, refuses both directions with 0A000, the
// SQLSTATE for an unsupported feature.
TEST(ExecutionInput, WithoutAClientThereAreNoCopyStreams) {
   norda::ExecutionInputInfo plain;
   for (bool in : {true, false}) {
      try {
         if (in)
            plain.createStdinReader(1, false);
         else
            plain.createStdoutWriter(1, false);
         ADD_FAILURE() << "no error";
      } catch (const norda::RuntimeException& error) {
         EXPECT_EQ(error.state, norda::makeSqlstate("0A000"));
      }
   }
}

TEST_F(CopyStreams, AReaderHandsOutPacketsInOrderAcrossTheirBorders) {
   auto reader = openReader();
   EXPECT_TRUE(heldByStream());
   // The empty CopyData, Flush (H) and Sync (S) between the data must neither end the stream nor
   // show up in it.
   ASSERT_TRUE(client->send(copyData("abc") + copyData("") + frontend('H', "") + copyData("def") +
      frontend('S', "") + copyData("ghijklm") + copyDone));
   char buffer[32] = {};
   // Gathers the bytes from three packets: "abc", "def" and the first four of "ghijklm".
   EXPECT_EQ(reader->read(buffer, 10), 10u);
   EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
   EXPECT_EQ(reader->read(buffer, 0), 0u);
   // A read that straddles CopyDone returns what is left, then nothing.
   EXPECT_EQ(reader->read(buffer, 32), 3u);
   EXPECT_EQ(std::string(buffer, 3), "klm");
   EXPECT_EQ(reader->read(buffer, 32), 0u);
   // 3 + 0 + 3 + 7 payload bytes; the skipped messages do not count.
   EXPECT_EQ(reader->getSize(), 13u);
   EXPECT_EQ(record.copyDataInSize, 13u);
   // Reaching CopyDone gives the transport back although the reader object still exists.
   EXPECT_FALSE(heldByStream());
}

TEST_F(CopyStreams, TextInputEndsBeforePsqlsEndLine) {
   struct Case {
      std::vector<std::string> packets;
      // In binary format the end line is ordinary data and is delivered like the rest.
      bool binary;
      std::string delivered;
   };
   const Case cases[] = {
      {{"1,a\n", "\\.\n"}, false, "1,a\n"},
      {{"1,a\n\\", ".\r\n"}, false, "1,a\n"},
      {{"1,a\n\\."}, false, "1,a\n"},
      {{"\\.\n"}, false, ""},
      {{"1,a\\.\n"}, false, "1,a\\.\n"},
      {{"1,a\n\\.x\n"}, false, "1,a\n\\.x\n"},
      {{"1,a\n", "\\.\n"}, true, "1,a\n\\.\n"},
      // pg_dump ends its data with the end line and two empty lines, which go with the end line.
      {{"1,a\n\\.\n\n\n"}, false, "1,a\n"},
      {{"1,a\n\\", ".\n", "\n", "\n"}, false, "1,a\n"},
      {{"1,a\r\n\\.\r\n\r\n"}, false, "1,a\r\n"},
      {{"\\.\n\n"}, false, ""},
      {{std::string(100, 'x') + "\n", "\\.\n\n\n"}, false, std::string(100, 'x') + "\n"},
      // Without the end line the empty lines are rows.
      {{"1,a\n\n\n"}, false, "1,a\n\n\n"},
      {{"1,a\n\\.\nb\n\n"}, false, "1,a\n\\.\nb\n\n"},
      {{"1,a\\.\n\n"}, false, "1,a\\.\n\n"},
   };
   for (const Case& c : cases) {
      // A new reader for each case on the same connection; the previous one has been destroyed at
      // the end of its iteration.
      auto reader = std::make_unique<LibpqStdinReader>(*connection, 2, c.binary, record);
      ASSERT_TRUE(client->read(1 + 7 + 4));
      std::string sent;
      // One CopyData per packet, so an end line can be split between messages, as in "1,a\n\\"
      // followed by ".\r\n".
      for (const std::string& packet : c.packets) sent += copyData(packet);
      ASSERT_TRUE(client->send(sent + copyDone));
      std::string received;
      // Smaller than the end line, so the reader has to recognize it across several reads and may
      // not hand out its first bytes before it knows what follows.
      char buffer[2];
      while (uint64_t n = reader->read(buffer, sizeof(buffer))) received.append(buffer, n);
      EXPECT_EQ(received, c.delivered) << c.packets[0];
   }
}

TEST_F(CopyStreams, SkipDropsBytesLikeARead) {
   auto reader = openReader();
   ASSERT_TRUE(client->send(copyData("abcd") + copyData("efg") + copyDone));
   // Takes all of "abcd" and the "e" of the next packet, which leaves "fg".
   EXPECT_EQ(reader->skip(5), 5u);
   char buffer[8] = {};
   EXPECT_EQ(reader->read(buffer, 8), 2u);
   EXPECT_EQ(std::string(buffer, 2), "fg");
   EXPECT_EQ(reader->skip(4), 0u);
   EXPECT_FALSE(reader->canRewind());
}

struct FailureCase {
   const char* name;
   // Raw bytes, already framed, that follow a valid CopyData of "ab".
   std::string input;
   const char* state;
   const char* message;
};

class CopyInFailures : public CopyStreams, public testing::WithParamInterface<FailureCase> {};

TEST_P(CopyInFailures, FailTheStatementAndTheReaderGivesTheTransportBack) {
   const FailureCase& failure = GetParam();
   {
      auto reader = openReader();
      ASSERT_TRUE(client->send(copyData("ab") + failure.input));
      char buffer[16];
      try {
         // Asks for more than the two bytes available, so the read goes on to the failing message;
         // it then throws and does not return the "ab" it already has.
         reader->read(buffer, sizeof(buffer));
         ADD_FAILURE() << "no error";
      } catch (const norda::RuntimeException& error) {
         EXPECT_EQ(norda::toString(error.state), failure.state) << error.message.original();
         EXPECT_STREQ(error.message.original(), failure.message);
      }
      // The error alone does not release the transport; destroying the reader does, as the check
      // after the block shows.
      EXPECT_TRUE(heldByStream());
   }
   EXPECT_FALSE(heldByStream());
   ASSERT_TRUE(record.copyDataEnd);
   // The end of the stream is recorded for a failed COPY as well, but no size.
   EXPECT_FALSE(record.copyDataInSize);
}

INSTANTIATE_TEST_SUITE_P(CopyStreams, CopyInFailures,
   testing::Values(FailureCase{"CopyFail", frontend('f', std::string("abc\0", 4)), "57014", "copy failed: abc"},
      FailureCase{"CopyFailWithoutTerminator", frontend('f', "no end"), "57014", "copy failed: no end"},
      FailureCase{"Terminate", frontend('X', ""), "57014", "The client sent a `Terminate` message."},
      FailureCase{"Query", frontend('Q', std::string("SELECT 1\0", 9)), "08P01", "unexpected protocol package"},
      // Nothing follows the header: the reader must not wait for a body.
      FailureCase{"ShortLength", std::string("d\0\0\0\x02", 5), "08P01", "malformed protocol package"}),
   [](const auto& info) { return std::string(info.param.name); });

struct GoneCase {
   const char* name;
   // What the client sends last before it closes.
   std::string last;
   // Only the beginning of the message is compared; what follows is the transport's own error
   // text.
   const char* prefix;
};

class ClientGone : public CopyStreams, public testing::WithParamInterface<GoneCase> {};

TEST_P(ClientGone, FailsTheReadWithTheTransportsError) {
   {
      auto reader = openReader();
      // In the InABody case the header announces 0x10 = 16 bytes, 4 for the length itself and 12
      // of body, of which just "abc" arrives before the close.
      ASSERT_TRUE(client->send(copyData("x") + GetParam().last));
      client->close();
      char buffer[4];
      try {
         reader->read(buffer, sizeof(buffer));
         ADD_FAILURE() << "no error";
      } catch (const norda::RuntimeException& error) {
         EXPECT_EQ(std::string(error.message.original()).rfind(GetParam().prefix, 0), 0u) << error.message.original();
      }
   }
   EXPECT_FALSE(heldByStream());
}

INSTANTIATE_TEST_SUITE_P(CopyStreams, ClientGone,
   testing::Values(GoneCase{"BetweenMessages", "", "Norda was unable to read the header of a `stdin` message: "},
      GoneCase{"InABody", std::string("d\0\0\0\x10" "abc", 8), "Norda was unable to read the `stdin` packet data: "}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyStreams, LargeInputInPiecesArrivesWhole) {
   norda::test::TestSeed seed(13);
   std::mt19937 random(seed.value);
   std::string data(5 * 1024 * 1024, '\0');
   for (char& byte : data) byte = static_cast<char>(random());
   std::vector<size_t> pieces;
   for (size_t at = 0; at < data.size();) {
      // Pieces of 1 to 300000 bytes, the last one cut to what remains, so packet borders fall at
      // arbitrary places in the 65536-byte reads below.
      size_t piece = std::min<size_t>(data.size() - at, 1 + random() % 300000);
      pieces.push_back(piece);
      at += piece;
   }
   // Opened before the sender starts, so the response is read on this thread and the other one
   // only sends.
   auto reader = openReader(1);
   // Sends from a second thread because 5 MiB can exceed what the socket buffers hold while nobody
   // reads.
   Beside sender([&] {
      size_t at = 0;
      for (size_t piece : pieces) {
         if (!client->send(copyData(data.substr(at, piece)))) return;
         at += piece;
      }
      client->send(copyDone);
   });
   std::string received;
   std::vector<char> buffer(65536);
   while (uint64_t n = reader->read(buffer.data(), buffer.size())) received.append(buffer.data(), n);
   sender.join();
   EXPECT_EQ(received.size(), data.size());
   // Compared as a bool, so that a mismatch does not print megabytes of random bytes.
   EXPECT_TRUE(received == data);
   EXPECT_EQ(record.copyDataInSize, data.size());
}

}
}
