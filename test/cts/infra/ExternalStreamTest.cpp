// Tests of the operations of an external stream's producers and consumers: claims of buffered and
// unbuffered streams, pushes into bounded and closed streams, requests that wait for a push or the
// close, and releases that keep or drop the file.
#include "cts/infra/ExternalStream.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/osdep/File.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::failureOf;

// Unlike the tests of the entry alone, these create their streams through the catalog within a
// transaction, and then call the stream's operations directly.
class ExternalStreamTest : public test::SchemaTest {
   protected:
   ExternalStream& add(bool bounded, bool buffered) {
      // The ddl call yields the new stream's id, by which the entry is then looked up. The name is
      // fixed to "s", so a test that needs a second stream must create it under another name.
      SchemaObjectId id = ddl(transaction, [&] {
         return catalog().addExternalStream(transaction, Schema::userNamespaceId, "s", ExternalFormatOptions{}, 1,
            {Column("x", Type(TypeTag::Integer, false))}, false, bounded, buffered);
      });
      return catalog().getExternalStreams()[id];
   }
   // An open file of size bytes in the program's temporary folder.
   File fileOf(uint64_t size) {
      // The temporary file is kept in the fixture, so it lives until the end of the test, longer
      // than the File opened on it here.
      files.push_back(std::make_unique<test::TemporaryFile>(std::string(size, 'x')));
      File file;
      file.open(files.back()->path, false);
      return file;
   }

   Transaction transaction{session};
   std::vector<std::unique_ptr<test::TemporaryFile>> files;
};

TEST_F(ExternalStreamTest, ABufferedStreamIsClaimedByOneQueryAtATime) {
   ExternalStream& stream = add(false, true);
   stream.claim();
   // The failed second claim must leave the first in force; the stream becomes free again through
   // unclaim and not before.
   test::Failure failure = failureOf([&] { stream.claim(); });
   EXPECT_EQ(failure.state, "55006");
   EXPECT_EQ(failure.message, "external stream s can only be claimed by one query at once");
   stream.unclaim();
   stream.claim();
   EXPECT_TRUE(stream.claimed);
}

TEST_F(ExternalStreamTest, AnUnbufferedStreamIsConsumedOnce) {
   ExternalStream& stream = add(false, false);
   stream.claim();
   stream.unclaim();
   // Giving the claim back does not reopen an unbuffered stream. Its files are dropped as they are
   // released, so a second consumer would find them missing.
   test::Failure failure = failureOf([&] { stream.claim(); });
   EXPECT_EQ(failure.state, "55006");
   EXPECT_EQ(failure.message, "external stream s can only be consumed once");
}

TEST_F(ExternalStreamTest, ABoundedStreamRefusesThePushAfterTheLimitIsReached) {
   test::ScopedSetting<unsigned long long> limit(streamFileSizeLimit, 100);
   ExternalStream& bounded = add(true, false);
   bounded.pushFile(fileOf(60));
   // The limit is compared with the total before the push, not after it. The total is 60 here,
   // below 100, so the file is taken and the total reaches 120; the next push is refused however
   // small it is.
   bounded.pushFile(fileOf(60));
   EXPECT_EQ(bounded.totalFileSize, 120u);
   // The file is held in a variable so that it can be looked at after the refusal. std::move only
   // permits the transfer, and pushFile must not carry it out before its checks have passed.
   File refused = fileOf(10);
   test::Failure failure = failureOf([&] { bounded.pushFile(std::move(refused)); });
   EXPECT_EQ(failure.state, "53400");
   EXPECT_EQ(failure.message, "The bounded stream 's' exceeds the `stream_file_size_limit` configuration limit of 100 bytes.");
   EXPECT_TRUE(refused.isOpen()) << "the caller keeps a refused file";
   EXPECT_EQ(bounded.files.size(), 2u);
}

TEST_F(ExternalStreamTest, AClosedStreamTakesNoFileAndNoSecondClose) {
   ExternalStream& stream = add(false, false);
   stream.close();
   EXPECT_EQ(failureOf([&] { stream.pushFile(fileOf(1)); }).message, "cannot add a file to the closed external stream s");
   test::Failure failure = failureOf([&] { stream.close(); });
   EXPECT_EQ(failure.state, "55000");
   EXPECT_EQ(failure.message, "external stream s is already closed");
   // Closing an empty stream ends it for its first request.
   EXPECT_EQ(stream.requestFile(0), nullptr);
}

TEST_F(ExternalStreamTest, ARequestWaitsForThePushOrTheClose) {
   using namespace std::chrono_literals;
   ExternalStream& stream = add(false, false);
   // The request runs on a thread of its own because it blocks while there is no file at index 0.
   std::future<File*> first = std::async(std::launch::async, [&] { return stream.requestFile(0); });
   // A timeout is the expected result. A thread that starts slowly looks the same, so this check
   // may miss a request that does not wait, but it never fails by mistake.
   EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "the request did not wait for the push";
   stream.pushFile(fileOf(3));
   // The destructor of a future from std::async waits for its thread, so leaving the test while
   // the request is still blocked would hang it.
   if (first.wait_for(10s) != std::future_status::ready) {
      // A closed stream ends the request, so that the future's thread can be joined.
      stream.close();
      FAIL() << "the push did not wake the request";
   }
   // The request hands out a plain pointer to the file in the stream's list; the stream keeps the
   // ownership.
   EXPECT_EQ(first.get(), stream.files[0].get());
   // Index 1 lies just past the single pushed file, so only another push or the close can end this
   // request.
   std::future<File*> beyond = std::async(std::launch::async, [&] { return stream.requestFile(1); });
   EXPECT_EQ(beyond.wait_for(50ms), std::future_status::timeout) << "the request did not wait for the close";
   stream.close();
   ASSERT_EQ(beyond.wait_for(10s), std::future_status::ready) << "the close did not wake the request";
   EXPECT_EQ(beyond.get(), nullptr);
   // A pushed file is still handed out after the close.
   EXPECT_EQ(stream.requestFile(0), stream.files[0].get());
}

TEST_F(ExternalStreamTest, ReleasingKeepsTheFilesOfABufferedStreamOnly) {
   ExternalStream& unbuffered = add(false, false);
   unbuffered.pushFile(fileOf(7));
   unbuffered.pushFile(fileOf(5));
   unbuffered.releaseFile(0);
   EXPECT_EQ(unbuffered.files.size(), 2u) << "indexes stay stable";
   // The released slot stays in the list as null, so index 1 still means the second file. The
   // total falls from 12 to 5, the size of the file that is left.
   EXPECT_EQ(unbuffered.files[0], nullptr);
   EXPECT_EQ(unbuffered.totalFileSize, 5u);

   // A stream of its own, created under the name "b" because add has already used "s" in this
   // transaction.
   ExternalStream& buffered = catalog().getExternalStreams()[ddl(transaction, [&] {
      return catalog().addExternalStream(transaction, Schema::userNamespaceId, "b", ExternalFormatOptions{}, 1,
         {Column("x", Type(TypeTag::Integer, false))}, false, false, true);
   })];
   buffered.pushFile(fileOf(7));
   char bytes[8];
   // Reading one byte moves the position away from the start. Without a rewind on release, the
   // last read of the test would return 6 bytes instead of 7.
   buffered.files[0]->read(bytes, 1);
   buffered.releaseFile(0);
   ASSERT_NE(buffered.files[0], nullptr);
   EXPECT_EQ(buffered.totalFileSize, 7u);
   EXPECT_EQ(buffered.files[0]->read(bytes, sizeof bytes), 7u) << "rewound to its start";
}

TEST_F(ExternalStreamTest, OperationsAreLoggedWhileLogExternalStreamsIsOn) {
   ExternalStream& stream = add(false, false);
   // This claim comes before the capture and the setting, so that the refused claim is the one
   // recorded.
   stream.claim();
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logExternalStreams, true);
   EXPECT_EQ(failureOf([&] { stream.claim(); }).state, "55006");
   auto claimRecord = capture.only("ext-stream-claim");
   // The reference points into the record, so claimRecord has to stay alive while its fields are
   // read.
   JSONNode& refused = claimRecord->findChild("v");
   EXPECT_EQ(refused.findChild("name").readString(), "s");
   EXPECT_EQ(refused.findChild("error").readString(), "already-consumed");
   EXPECT_NE(refused.tryFindChild("elapsed"), nullptr) << "a failed operation's record is timed too";
   // Closing first lets the request below return at once with null, which is the end of stream
   // that its end record reports.
   stream.close();
   EXPECT_EQ(stream.requestFile(0), nullptr);
   auto beginRecord = capture.only("ext-stream-requestfile-begin");
   JSONNode& begin = beginRecord->findChild("v");
   // The begin record is written before the request has run its course, so it has no duration to
   // give.
   EXPECT_EQ(begin.tryFindChild("elapsed"), nullptr);
   EXPECT_EQ(begin.findChild("file-index").readInt(), 0);
   auto endRecord = capture.only("ext-stream-requestfile-end");
   JSONNode& end = endRecord->findChild("v");
   EXPECT_TRUE(end.findChild("closed").readBool());
   EXPECT_TRUE(end.findChild("end-of-stream").readBool());
}

}
}
