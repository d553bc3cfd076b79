// Tests of the write buffer over a live connection: flush continuations, ordering, back pressure, the per-query limit and broken output.
#include "tools/nordad/WriteBuffer.hpp"

#include "tools/nordad/Messages.hpp"
#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace server::test {
namespace {

using ThreadType = WriteBuffer::ThreadType;

// Whether a record with the key was written, without parsing lines still being written.
bool logged(const norda::test::LogCapture& capture, const std::string& key) {
   // The closing quote is part of the search text, so a key matches whole: a longer key that
   // merely begins with this one is not taken for it.
   std::string quoted = "\"k\":\"" + key + "\"";
   for (const auto& line : capture.rawLines())
      if (line.find(quoted) != std::string::npos) return true;
   return false;
}

// Polls on the calling thread, so the condition may itself take the connection's lock. It is tried
// at least once, and the deadline is looked at only after a false result, with 2 ms of sleep
// between tries. Running out of time gives false, which the caller has to assert on.
bool waitFor(const std::function<bool()>& condition) {
   auto deadline = std::chrono::steady_clock::now() + patience;
   while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
   }
   return true;
}

// One idle connection of a live server and its client.
class WriteBufferTest : public testing::Test {
   protected:
   // The start mode is set before the client connects, so that the connection is made under it.
   void SetUp() override {
      server.registry.mode = StartMode::Idle;
      open();
   }

   // A fatal assertion here leaves only this helper, not the test that called it. Opening a second
   // time replaces the client; a test that does so first waits until the old connection is gone,
   // as the wait for one open connection could otherwise be met by the old one.
   void open() {
      client = std::make_unique<RawClient>(server.port);
      ASSERT_TRUE(client->connected);
      ASSERT_TRUE(server.waitForOpen(1));
   }

   // Runs fn with the connection, its write buffer and the lock of its serial mutex. Tests carry
   // the addresses of buffer and mutex out of fn; these hold only while the connection lives. A
   // thread that needs the lock must not be joined inside fn, or both would wait for each other.
   template <class Fn>
   void locked(Fn&& fn) {
      ASSERT_TRUE(server.withConnection([&](ClientConnection& connection, SerialLock& lock) {
         fn(connection, connection.getWriteBuffer(), lock);
      }));
   }

   // Members are destroyed in reverse order, so the client goes before the server it is connected
   // to.
   LiveServer server;
   std::unique_ptr<RawClient> client;
};

// The parameter is the thread type that is asked of flush and then compared with the one the
// continuation saw.
class FlushResume : public WriteBufferTest, public testing::WithParamInterface<ThreadType> {};

TEST_P(FlushResume, RunsTheContinuationOnItsThreadTypeAfterTheQueuedBytesAndNeverInsideTheCall) {
   std::atomic<bool> ran{false};
   std::atomic<int> resumedOn{-1};
   std::atomic<bool> returnedFirst{false};
   // Starts at 1 so that the final check for 0 cannot pass on the initial value.
   std::atomic<uint64_t> pendingAtResume{1};
   // A plain bool is enough: it is written inside the locked section and read in a continuation
   // that is handed the lock. The atomics are read by the test thread without it.
   bool returned = false;
   locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
      appendParameterStatus(lock, buffer, "a", "b");
      buffer.flush(lock,
         connection.makeContinuation(
            "test", [&](SerialLock& held) {
               resumedOn = static_cast<int>(norda::Scheduler::currentThreadType());
               returnedFirst = returned;
               pendingAtResume = buffer.getPendingWritesSize(held);
               // Stored last, because the test thread waits for this flag and then reads the other
               // values.
               ran = true;
            },
            [](SerialLock&) {}),
         GetParam());
      // Set only once flush has come back; a continuation run inside the call would have copied
      // false.
      returned = true;
   });
   // The message is 9 bytes: one for the type, four for the length, then "a" and "b" with a
   // terminating zero each.
   auto sent = client->read(9);
   ASSERT_TRUE(waitFor([&] { return ran.load(); }));
   ASSERT_TRUE(sent.has_value());
   EXPECT_EQ(splitMessages(*sent).at(0).type, 'S');
   EXPECT_EQ(resumedOn.load(), static_cast<int>(GetParam()));
   EXPECT_TRUE(returnedFirst.load());
   EXPECT_EQ(pendingAtResume.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(WriteBuffer, FlushResume, testing::Values(ThreadType::Job, ThreadType::Multiplexer),
   [](const auto& info) { return std::string(info.param == ThreadType::Job ? "Worker" : "NetworkThread"); });

TEST_F(WriteBufferTest, AnEmptyFlushStillResumesOutsideTheCall) {
   std::atomic<bool> ran{false};
   bool returned = false;
   std::atomic<bool> returnedFirst{false};
   locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
      // A request for zero bytes yields no memory and queues nothing, so the flush below has no
      // write whose end could trigger the continuation.
      EXPECT_EQ(buffer.append(lock, 0), nullptr);
      buffer.flush(lock,
         connection.makeContinuation(
            "test", [&](SerialLock&) {
               returnedFirst = returned;
               ran = true;
            },
            [](SerialLock&) {}),
         ThreadType::Multiplexer);
      returned = true;
   });
   ASSERT_TRUE(waitFor([&] { return ran.load(); }));
   EXPECT_TRUE(returnedFirst.load());
}

// Rows of a query produced on a thread of their own, as a worker produces them.
class Producer {
   public:
   // The thread starts in the initializer and uses the buffer and mutex by reference, so both must
   // outlive it. The caller must not hold the mutex while it joins.
   Producer(WriteBuffer& buffer, std::mutex& serial, uint32_t rows, uint32_t rowBytes)
      : thread([this, &buffer, &serial, rows, rowBytes] { run(buffer, serial, rows, rowBytes); }) {}
   // Destroying a std::thread that is still joinable ends the program, so each early return of a
   // test is covered here. The check in join lets an explicit join come first.
   ~Producer() { join(); }
   void join() {
      if (thread.joinable()) thread.join();
   }

   // Highest count of unsent bytes seen right after a row was appended. Final only after join.
   std::atomic<uint64_t> largestPending{0};
   std::atomic<bool> failed{false};

   private:
   // Appends the rows one by one through a query message buffer, without holding the serial lock
   // during the append, where the producer may be made to wait. The row number is copied into the
   // value, so rowBytes must be at least 4.
   void run(WriteBuffer& buffer, std::mutex& serial, uint32_t rows, uint32_t rowBytes) {
      // The query buffer is set up by init and torn down by destroy in raw storage, so no
      // destructor runs by itself and the two calls must stay paired.
      alignas(8) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
      auto& query = *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage);
      WriteBuffer::QueryMessageBuffer::init(query, buffer, 0);
      std::vector<norda::byte_t> value(rowBytes);
      try {
         for (uint32_t i = 0; i < rows; ++i) {
            // The first four bytes carry the row number, by which the reader checks the order; the
            // rest of the value stays zero.
            std::memcpy(value.data(), &i, sizeof(i));
            // Begin and end of the single column's value.
            const norda::byte_t* pair[2] = {value.data(), value.data() + value.size()};
            appendDataRow(query, pair, 1);
            SerialLock lock(serial);
            // Load and store are two steps, which is fine as this thread is the only writer.
            largestPending = std::max(largestPending.load(), buffer.getPendingWritesSize(lock));
         }
         // Hands over the rows still in the last chunk. It stands inside the try because this
         // hand-over can fail as an append can: a single small row may get no further than here
         // before.
         query.finalFlushQueryEnd();
      } catch (const norda::RuntimeException&) {
         // An exception leaving the thread function would end the program, so the failure is
         // passed on as a flag.
         failed = true;
      }
      // Reached after success and after a caught failure alike.
      WriteBuffer::QueryMessageBuffer::destroy(query);
   }

   // Declared last so that the atomics above are initialized before the thread can touch them.
   std::thread thread;
};

TEST_F(WriteBufferTest, BackPressureHoldsAProducerAndEveryByteLeavesInOrder) {
   constexpr uint64_t maxPending = 256 * 1024;
   // A row takes 4107 bytes on the wire, so 6000 rows make 24,642,000 bytes, about 94 times the
   // pending limit of 262,144.
   constexpr uint32_t rows = 6000, rowBytes = 4096;
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<unsigned long long> pending(norda::writebufferMaxPending, maxPending);
   norda::test::ScopedSetting<bool> logging(norda::logWritebuffer, true);
   WriteBuffer* buffer = nullptr;
   std::mutex* serial = nullptr;
   // A connection message appended before the query's first chunk leaves before it, without a flush.
   locked([&](ClientConnection& connection, WriteBuffer& writeBuffer, SerialLock& lock) {
      appendParameterStatus(lock, writeBuffer, "first", "1");
      buffer = &writeBuffer;
      serial = &connection.getSerialMutex();
   });
   std::optional<std::string> received;
   {
      Producer producer(*buffer, *serial, rows, rowBytes);
      // The client reads nothing until the producer has had to wait.
      bool backpressured = waitFor([&] { return logged(capture, "writebuffer-got-backpressured"); });
      // Not a fatal assertion: returning here would run the producer's destructor, which joins a
      // thread that may still be waiting for a client that reads nothing.
      EXPECT_TRUE(backpressured);
      // The first message has 13 bytes: type 1, length 4, "first" with its zero 6, "1" with its
      // zero 2. A row has 11 bytes before its value: type 1, length 4, column count 2, value
      // length 4.
      received = client->read(13 + uint64_t{rows} * (11 + rowBytes));
      // After a failed read nobody would take the remaining bytes; closing breaks the connection
      // so that the join below is not left waiting on it.
      if (!received) client->close();
      producer.join();
      EXPECT_FALSE(producer.failed.load());
      // Unsent bytes stay below the threshold plus one chunk (2 MiB at most) and a row.
      EXPECT_LT(producer.largestPending.load(), maxPending + 2097152 + 11 + rowBytes);
   }
   // Fatal checks start only here, with the producer already joined.
   ASSERT_TRUE(received.has_value());
   auto messages = splitMessages(*received);
   ASSERT_EQ(messages.size(), 1u + rows);
   EXPECT_EQ(messages[0].type, 'S');
   for (uint32_t i = 0; i < rows; ++i) {
      ASSERT_EQ(messages[1 + i].type, 'D');
      uint32_t sequence;
      // The body begins after the type and length, so the value follows the column count (2 bytes)
      // and the value length (4 bytes).
      std::memcpy(&sequence, messages[1 + i].body.data() + 6, sizeof(sequence));
      ASSERT_EQ(sequence, i);
   }
}

TEST_F(WriteBufferTest, QueryChunksBeyondTheFileAllocationAreSpooledAndSentInOrder) {
   constexpr uint32_t rows = 2000, rowBytes = 1024;
   norda::test::TemporaryDirectory directory;
   norda::test::ScopedSetting<boost::filesystem::path> temp(norda::filesystem::tempDirectoryOverride, directory.path);
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<unsigned long long> threshold(norda::writeBufferFileAllocation, 65536ull);
   norda::test::ScopedSetting<bool> logging(norda::logWritebuffer, true);
   WriteBuffer* buffer = nullptr;
   std::mutex* serial = nullptr;
   locked([&](ClientConnection& connection, WriteBuffer& writeBuffer, SerialLock&) {
      buffer = &writeBuffer;
      serial = &connection.getSerialMutex();
   });
   {
      // Chunks double up to 2 MiB: every one above 64 KiB goes to the stash, whatever the client reads.
      Producer producer(*buffer, *serial, rows, rowBytes);
      // Joined before the client reads a byte, unlike in the back pressure test: a producer held
      // back here would have no reader to release it.
      producer.join();
      EXPECT_FALSE(producer.failed.load());
   }
   auto received = client->read(uint64_t{rows} * (11 + rowBytes));
   ASSERT_TRUE(received.has_value());
   auto messages = splitMessages(*received);
   ASSERT_EQ(messages.size(), rows);
   for (uint32_t i = 0; i < rows; ++i) {
      uint32_t sequence;
      std::memcpy(&sequence, messages[i].body.data() + 6, sizeof(sequence));
      ASSERT_EQ(sequence, i);
   }
   // Everything sent: the stash is empty and its file closed.
   ASSERT_TRUE(waitFor([&] {
      bool drained = false;
      // The stash and the pending size are read under the lock. If the connection cannot be
      // reached, drained stays false and the poll goes on.
      locked([&](ClientConnection&, WriteBuffer& writeBuffer, SerialLock& lock) {
         drained = writeBuffer.getPendingWritesSize(lock) == 0 && writeBuffer.stash.getDiskSize() == 0;
      });
      return drained;
   }));
   // Read once the output has come to rest, so that no record is still being written.
   auto spooled = capture.records("writebuffer-spool-to-disk");
   ASSERT_FALSE(spooled.empty());
   EXPECT_GT(spooled[0]->findChild("v").findChild("spooling-size").readInt(), 0);
   // The disk usage is taken after the chunk was spooled, so it covers at least that chunk.
   EXPECT_GE(spooled[0]->findChild("v").findChild("disk-usage-after").readInt(),
      spooled[0]->findChild("v").findChild("spooling-size").readInt());
}

TEST_F(WriteBufferTest, TheSessionsOwnValueDecidesItsRecords) {
   norda::test::LogCapture capture;
   locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
      // Only this session gets the value; the global setting is left alone, so a record can come
      // only from the override.
      connection.getSession().setGlobalSettingOverride(norda::logWritebuffer, "true");
      appendParameterStatus(lock, buffer, "a", "b");
      buffer.forceSending(lock);
   });
   ASSERT_TRUE(client->read(9).has_value());
   // Checked without polling, so the record has to be written by the time the client has the
   // bytes.
   EXPECT_TRUE(logged(capture, "writebuffer-asyncWrite"));
   // A setting without session scope cannot be given to a session.
   locked([&](ClientConnection& connection, WriteBuffer&, SerialLock&) {
      try {
         connection.getSession().setGlobalSettingOverride(norda::writebufferMaxPending, "1");
         ADD_FAILURE() << "no error";
      } catch (const norda::RuntimeException& error) {
         // In PostgreSQL's list of error codes this is the state for a parameter that cannot be
         // changed now.
         EXPECT_EQ(norda::toString(error.state), "55P02");
      }
   });
}

// One pair of settings and which of the three outcomes it should give: the product, the minimum or
// no limit.
struct LimitCase {
   const char* name;
   unsigned long long perThread;
   unsigned long long minimum;
   // In units of the per-thread value times the worker count, or the minimum.
   bool expectProduct;
   // Takes precedence over expectProduct; a limit of 0 stands for none.
   bool expectNone;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class QueryLimit : public WriteBufferTest, public testing::WithParamInterface<LimitCase> {
   protected:
   // Does not open a connection, as the base class does: the test must change the settings before
   // the buffer is built.
   void SetUp() override { server.registry.mode = StartMode::Idle; }
};

TEST_P(QueryLimit, IsFixedWhenTheBufferIsBuilt) {
   norda::test::ScopedSetting<unsigned long long> perThread(norda::writebufferMaxSizePerThread, GetParam().perThread);
   norda::test::ScopedSetting<unsigned long long> minimum(norda::writebufferMinSizePerQuery, GetParam().minimum);
   open();
   // Taken from the running scheduler, so the expectation follows the machine's worker count.
   uint64_t slots = server.environment.getInfrastructure().getScheduler().getTaskSlotCount();
   // With 8 slots, 1 MiB per thread gives 8 MiB, above the minimum of 1. One byte per thread gives
   // 8, below the minimum of 1 TiB, which then applies. Zero per thread gives 0 despite a minimum
   // of 16 MiB.
   uint64_t expected = GetParam().expectNone ? 0 : GetParam().expectProduct ? GetParam().perThread * slots : GetParam().minimum;
   locked([&](ClientConnection&, WriteBuffer& buffer, SerialLock&) { EXPECT_EQ(buffer.getQuerySizeLimit(), expected); });
}

INSTANTIATE_TEST_SUITE_P(WriteBuffer, QueryLimit,
   testing::Values(LimitCase{"NoPerThreadLimit", 0, 16 << 20, false, true},
      LimitCase{"ProductAboveMinimum", 1 << 20, 1, true, false},
      LimitCase{"MinimumAboveProduct", 1, 1ull << 40, false, false}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteBufferTest, AQueryChunkOverThePerQueryLimitFailsTheQueryAndQueuesNothing) {
   norda::test::ScopedSetting<unsigned long long> perThread(norda::writebufferMaxSizePerThread, 1024ull);
   // The limit is fixed when a buffer is built: the next connection has it.
   locked([&](ClientConnection& connection, WriteBuffer&, SerialLock& lock) { connection.drop(lock); });
   // The old connection must be gone first, or open could be satisfied by it and the test would
   // see a buffer with the old limit.
   ASSERT_TRUE(server.waitForOpen(0));
   open();
   WriteBuffer* buffer = nullptr;
   std::mutex* serial = nullptr;
   uint64_t limit = 0;
   locked([&](ClientConnection& connection, WriteBuffer& writeBuffer, SerialLock&) {
      buffer = &writeBuffer;
      serial = &connection.getSerialMutex();
      limit = writeBuffer.getQuerySizeLimit();
   });
   // Zero would mean no limit, and the producer would get an empty value with no room for the row
   // number.
   ASSERT_GT(limit, 0u);
   {
      // The value alone is as large as the limit, so the 11 bytes in front of it take the row
      // over: a limit of 8192 meets a row of 8203.
      Producer producer(*buffer, *serial, 1, static_cast<uint32_t>(limit));
      producer.join();
      EXPECT_TRUE(producer.failed.load());
   }
   locked([&](ClientConnection&, WriteBuffer& writeBuffer, SerialLock& lock) {
      EXPECT_EQ(writeBuffer.getPendingWritesSize(lock), 0u);
   });
}

TEST_F(WriteBufferTest, AfterAFailedWriteTheNextFlushDropsTheConnectionInsteadOfResuming) {
   norda::test::LogCapture capture;
   client->close();
   // Writing to the closed peer fails within a few transfers.
   bool broken = waitFor([&] {
      bool error = false;
      locked([&](ClientConnection&, WriteBuffer& buffer, SerialLock& lock) {
         error = buffer.state.error;
         // Stops before appending once the output is broken, so the memset below works only on
         // memory from a buffer still in order.
         if (error) return;
         std::memset(buffer.append(lock, 65536), 0, 65536);
         buffer.forceSending(lock);
      });
      return error;
   });
   ASSERT_TRUE(broken);
   std::atomic<bool> resumed{false};
   locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
      // Hand-overs are dropped while the output is broken.
      appendParameterStatus(lock, buffer, "lost", "1");
      // Both callbacks set the flag, so neither of them may run on a broken output.
      buffer.flush(lock,
         connection.makeContinuation("test", [&](SerialLock&) { resumed = true; }, [&](SerialLock&) { resumed = true; }),
         ThreadType::Multiplexer);
   });
   // Waiting for the connection to go comes first; otherwise an unset flag could just mean that
   // nothing has happened yet.
   EXPECT_TRUE(server.waitForOpen(0));
   EXPECT_FALSE(resumed.load());
   EXPECT_FALSE(capture.records("writebuffer-sendNext-error").empty());
}

TEST_F(WriteBufferTest, TheResultSentRecordIsWrittenAfterTheDataBeforeIt) {
   norda::test::LogCapture capture;
   locked([&](ClientConnection&, WriteBuffer& buffer, SerialLock& lock) {
      appendParameterStatus(lock, buffer, "a", "b");
      buffer.forceSending(lock);
      // The volume is passed in by the caller and comes back unchanged in the record; it is not
      // worked out from the 9 bytes sent.
      buffer.enqueueResultSentLogMessage(norda::Timestamp::now(), 0.5, lock);
   });
   ASSERT_TRUE(client->read(9).has_value());
   ASSERT_TRUE(waitFor([&] { return logged(capture, "query-result-sent"); }));
   auto records = capture.records("query-result-sent");
   auto& record = records.at(0);
   EXPECT_TRUE(record->findChild("v").findChild("success").readBool());
   EXPECT_DOUBLE_EQ(record->findChild("v").findChild("transferred-volume-mb").readDouble(), 0.5);
   locked([&](ClientConnection&, WriteBuffer& buffer, SerialLock& lock) {
      // Returns the bytes counted since the last reset and starts again at zero, so the second
      // call finds nothing.
      EXPECT_EQ(buffer.resetAccumulatedMessageSize(lock), 9u);
      EXPECT_EQ(buffer.resetAccumulatedMessageSize(lock), 0u);
   });
}

TEST_F(WriteBufferTest, HeldMessagesLeaveInOneWriteAtTheFlushInOrderAndTheResultSentRecordAfterThem) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logging(norda::logWritebuffer, true);
   WriteBuffer* buffer = nullptr;
   std::mutex* serial = nullptr;
   locked([&](ClientConnection& connection, WriteBuffer& writeBuffer, SerialLock& lock) {
      // The hold has to begin before the first append, so that nothing can leave ahead of the
      // flush.
      writeBuffer.holdUntilFlush(lock);
      appendParameterStatus(lock, writeBuffer, "first", "1");
      buffer = &writeBuffer;
      serial = &connection.getSerialMutex();
   });
   // A query's chunk, handed over while held, queues behind the connection's message.
   Producer(*buffer, *serial, 1, 4).join();
   std::atomic<bool> resumed{false};
   locked([&](ClientConnection& connection, WriteBuffer& writeBuffer, SerialLock& lock) {
      // Without the hold, the chunk handed over by the producer would have started a write by
      // itself.
      EXPECT_FALSE(logged(capture, "writebuffer-asyncWrite"));
      writeBuffer.enqueueResultSentLogMessage(norda::Timestamp::now(), 0.25, lock);
      appendParameterStatus(lock, writeBuffer, "last", "2");
      writeBuffer.flush(lock, connection.makeContinuation("test", [&](SerialLock&) { resumed = true; }, [](SerialLock&) {}),
         ThreadType::Multiplexer);
   });
   // 13 bytes for "first", 11 + 4 for the row, and 12 for "last": type 1, length 4, name with zero
   // 5, value with zero 2.
   auto received = client->read(13 + 15 + 12);
   ASSERT_TRUE(received.has_value());
   // The continuation and the record are awaited separately, as the client may have its bytes
   // before either is seen.
   ASSERT_TRUE(waitFor([&] { return resumed.load() && logged(capture, "query-result-sent"); }));
   auto messages = splitMessages(*received);
   ASSERT_EQ(messages.size(), 3u);
   EXPECT_EQ(messages[0].type, 'S');
   EXPECT_EQ(messages[1].type, 'D');
   EXPECT_EQ(messages[2].type, 'S');
   EXPECT_EQ(capture.records("writebuffer-asyncWrite").size(), 1u);
}

TEST_F(WriteBufferTest, ChunksQueuedBehindAWriteInFlightLeaveTogetherInTheNextOne) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logging(norda::logWritebuffer, true);
   std::atomic<bool> resumed{false};
   // One locked section for all four messages keeps any other holder of the serial lock from
   // getting in between them.
   locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
      // The first message starts a write at once; the next three wait for it and then share one.
      appendParameterStatus(lock, buffer, "a", "1");
      buffer.forceSending(lock);
      for (const char* name : {"b", "c"}) {
         appendParameterStatus(lock, buffer, name, "1");
         buffer.forceSending(lock);
      }
      appendParameterStatus(lock, buffer, "d", "1");
      buffer.flush(lock, connection.makeContinuation("test", [&](SerialLock&) { resumed = true; }, [](SerialLock&) {}),
         ThreadType::Multiplexer);
   });
   auto received = client->read(4 * 9);
   ASSERT_TRUE(received.has_value());
   ASSERT_TRUE(waitFor([&] { return resumed.load(); }));
   auto messages = splitMessages(*received);
   ASSERT_EQ(messages.size(), 4u);
   std::string names;
   for (const auto& message : messages) names += static_cast<char>(message.body.at(0));
   EXPECT_EQ(names, "abcd");
   // One write for "a" and one shared by "b", "c" and "d".
   EXPECT_EQ(capture.records("writebuffer-asyncWrite").size(), 2u);
}

// An error of a later message discards only what follows the last answer marked finished; without a mark,
// everything unsent. What is kept leaves with the next flush, before the error's own message.
TEST_F(WriteBufferTest, AnErrorDropsOnlyWhatFollowsTheLastAnswerMarkedFinished) {
   // Both rounds use the same connection. The second starts only after the first one's
   // continuation has run, and it also shows that marks of a finished round keep nothing in a
   // later one.
   for (bool marked : {true, false}) {
      std::atomic<bool> resumed{false};
      WriteBuffer* held = nullptr;
      std::mutex* serial = nullptr;
      locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
         // Without the hold the messages could leave before the drop, and bytes already sent
         // cannot be taken back.
         buffer.holdUntilFlush(lock);
         appendParameterStatus(lock, buffer, "a", "1");
         if (marked) buffer.markAnswered(lock);
         appendParameterStatus(lock, buffer, "b", "1");
         // Moves the kept part forward: after this mark both "a" and "b" stay, while "c" and the
         // row go.
         if (marked) buffer.markAnswered(lock);
         appendParameterStatus(lock, buffer, "c", "1");
         held = &buffer;
         serial = &connection.getSerialMutex();
      });
      // A query chunk after the marks goes with the failing message.
      Producer(*held, *serial, 1, 4).join();
      locked([&](ClientConnection& connection, WriteBuffer& buffer, SerialLock& lock) {
         // With marks the queue a, b, c, row shrinks to a, b and then gains d, giving 27 bytes.
         // Without marks it is emptied, and only the 9 bytes of d are sent.
         buffer.dropUnanswered(lock);
         appendParameterStatus(lock, buffer, "d", "1");
         buffer.flush(lock, connection.makeContinuation("test", [&](SerialLock&) { resumed = true; }, [](SerialLock&) {}),
            ThreadType::Multiplexer);
      });
      std::string expected = marked ? "abd" : "d";
      auto received = client->read(9 * expected.size());
      ASSERT_TRUE(received.has_value());
      ASSERT_TRUE(waitFor([&] { return resumed.load(); }));
      std::string names;
      // The body starts with the parameter's name. Had "c" been kept, the 27 bytes read would
      // spell "abc" instead of "abd".
      for (const auto& message : splitMessages(*received)) names += static_cast<char>(message.body.at(0));
      EXPECT_EQ(names, expected) << (marked ? "marked" : "without marks");
   }
}

}
}
