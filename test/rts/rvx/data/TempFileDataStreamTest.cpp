// The scratch stream: its bytes stay in memory up to the page limit and move to a temporary file of
// its own past it, on release and on forks that need it; the file holds the same bytes, keeps the
// reader's window, is shared by forks and goes with the last of them; a directory that cannot take
// the file is an error that leaves the stream in memory. Resizing moves it past the limit as growing does.
#include "rts/rvx/data/TempFileDataStream.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace norda::rvx {
namespace {

constexpr uint64_t limit = 4096;

// Byte i of the content the tests write.
uint8_t byteAt(uint64_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

std::vector<uint8_t> bytesFrom(uint64_t first, uint64_t count) {
   std::vector<uint8_t> bytes(count);
   for (uint64_t i = 0; i < count; ++i) bytes[i] = byteAt(first + i);
   return bytes;
}

// Every byte of the stream, read through windows of at most 1000 bytes.
std::vector<uint8_t> contentOf(DataStream& stream) {
   std::vector<uint8_t> bytes(stream.GetSize());
   for (uint64_t at = 0; at < bytes.size(); at += 1000) stream.ReadAt(at, std::min<uint64_t>(1000, bytes.size() - at), bytes.data() + at);
   return bytes;
}

// Appends count bytes of the content from the stream's size on.
void grow(DataStream& stream, uint64_t count) {
   const std::vector<uint8_t> bytes = bytesFrom(stream.GetSize(), count);
   stream.Append(bytes.data(), count);
}

class TempFileDataStreamTest : public testing::Test {
   protected:
   std::shared_ptr<TempFileDataStream> make() {
      auto stream = std::make_shared<TempFileDataStream>();
      stream->SetPageLimit(limit);
      return stream;
   }
   // The temporary files in the directory.
   size_t files() const {
      size_t count = 0;
      for (const auto& entry : boost::filesystem::directory_iterator(directory.path)) count += entry.path().filename().string().starts_with("tmp");
      return count;
   }

   test::TemporaryDirectory directory;
   test::ScopedSetting<boost::filesystem::path> temp{filesystem::tempDirectoryOverride, directory.path};
};

TEST_F(TempFileDataStreamTest, ContentUpToThePageLimitStaysInMemoryAndMovesToAFileBeyondIt) {
   struct Case {
      const char* name;
      // Appended in these pieces; the last piece's first byte is the one past the limit when spilled.
      std::vector<uint64_t> pieces;
      bool spilled;
   };
   const Case cases[] = {
      {"empty", {}, false},
      {"exactly the limit in pieces", {1000, 3000, 96}, false},
      {"exactly the limit at once", {limit}, false},
      {"one byte past the limit", {limit, 1}, true},
      {"past the limit at once", {3 * limit + 5}, true},
      {"more after moving", {4000, 200, 9000, 1, 0, 3}, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto stream = make();
      EXPECT_STREQ(stream->GetName(), "TempFileDataStream");
      uint64_t size = 0;
      for (uint64_t piece : c.pieces) {
         grow(*stream, piece);
         size += piece;
      }
      EXPECT_EQ(stream->IsSpilled(), c.spilled);
      EXPECT_EQ(stream->GetPath().empty(), !c.spilled);
      EXPECT_EQ(files(), c.spilled ? 1u : 0u);
      EXPECT_TRUE(stream->IsWritable());
      EXPECT_EQ(stream->GetSize(), size);
      EXPECT_EQ(contentOf(*stream), bytesFrom(0, size));
      if (c.spilled) {
         EXPECT_TRUE(boost::filesystem::exists(stream->GetPath()));
         EXPECT_EQ(boost::filesystem::path(stream->GetPath()).parent_path(), directory.path);
         EXPECT_EQ(boost::filesystem::file_size(stream->GetPath()), size);
      }
      stream.reset();
      EXPECT_EQ(files(), 0u) << "the file goes with the stream";
   }
}

TEST_F(TempFileDataStreamTest, MovingKeepsTheWindowAndTheIdentity) {
   auto stream = make();
   grow(*stream, 3000);
   const uint64_t id = stream->GetId();
   EXPECT_EQ(stream->Seek(1200, 100, false), 1800u);
   grow(*stream, 2000);
   ASSERT_TRUE(stream->IsSpilled());
   EXPECT_EQ(stream->GetPosition(), 1200u);
   EXPECT_GE(stream->GetResidentLength(), 1800u);
   EXPECT_EQ(*stream->GetInput(0), byteAt(1200));
   EXPECT_EQ(stream->GetId(), id);
   // The window moves over the file as over memory, past the bytes resident at first.
   EXPECT_EQ(stream->Seek(4500, 10, false), 500u);
   EXPECT_EQ(*stream->GetInput(499), byteAt(4999));
   EXPECT_THROW(stream->Seek(5001, 0, false), RVX_InvalidArgument);
}

TEST_F(TempFileDataStreamTest, ResizingPastThePageLimitMovesTheContentAndNewBytesAreZero) {
   auto stream = make();
   grow(*stream, 100);
   stream->Resize(limit);
   EXPECT_FALSE(stream->IsSpilled());
   stream->Resize(limit + 1);
   ASSERT_TRUE(stream->IsSpilled());
   std::vector<uint8_t> expected = bytesFrom(0, 100);
   expected.resize(limit + 1, 0);
   EXPECT_EQ(contentOf(*stream), expected);
   // Shrinking the file drops a window that reached past the new end.
   EXPECT_GE(stream->Seek(50, limit, false), 4000u);
   stream->Resize(60);
   EXPECT_EQ(stream->GetPosition(), 50u);
   EXPECT_EQ(stream->GetResidentLength(), 0u);
   EXPECT_EQ(stream->Seek(50, 100, false), 10u);
   EXPECT_EQ(contentOf(*stream), bytesFrom(0, 60));
   EXPECT_EQ(boost::filesystem::file_size(stream->GetPath()), 60u);
   std::shared_ptr<DataStream> fork = stream->Fork(true);
   EXPECT_NO_THROW(fork->Resize(60));
   try {
      fork->Resize(10);
      ADD_FAILURE() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_EQ(error.getCode(), 40263);
   }
}

TEST_F(TempFileDataStreamTest, ReleasingAndForkingMoveTheContentToTheFile) {
   {
      auto stream = make();
      grow(*stream, 100);
      stream->Release();
      EXPECT_TRUE(stream->IsSpilled());
      EXPECT_EQ(stream->GetPosition(), 100u);
      EXPECT_EQ(contentOf(*stream), bytesFrom(0, 100));
   }
   for (bool freeze : {false, true}) {
      SCOPED_TRACE(freeze);
      auto stream = make();
      grow(*stream, 100);
      std::shared_ptr<DataStream> fork = stream->Fork(freeze);
      auto& forked = dynamic_cast<TempFileDataStream&>(*fork);
      EXPECT_TRUE(stream->IsSpilled());
      EXPECT_TRUE(forked.IsSpilled());
      EXPECT_EQ(forked.GetPath(), stream->GetPath());
      EXPECT_FALSE(forked.IsWritable());
      EXPECT_THROW(grow(forked, 1), RVX_InvalidArgument);
      // The origin goes on writing; the fork reads what there was when it was made.
      EXPECT_TRUE(stream->IsWritable());
      grow(*stream, 50);
      EXPECT_EQ(contentOf(*stream), bytesFrom(0, 150));
      EXPECT_EQ(contentOf(forked), bytesFrom(0, 100));
      const std::string path = stream->GetPath();
      stream.reset();
      EXPECT_TRUE(boost::filesystem::exists(path)) << "a fork keeps the file";
      EXPECT_EQ(contentOf(forked), bytesFrom(0, 100));
      fork.reset();
      EXPECT_FALSE(boost::filesystem::exists(path));
   }
}

TEST_F(TempFileDataStreamTest, ADirectoryThatCannotTakeTheFileIsAnErrorAndTheStreamStaysInMemory) {
   // A plain file where the directory should be.
   const boost::filesystem::path notADirectory = directory.path / "plain";
   std::ofstream(notADirectory.string()) << "x";
   test::ScopedSetting<boost::filesystem::path> elsewhere{filesystem::tempDirectoryOverride, notADirectory};
   auto stream = make();
   grow(*stream, 4000);
   stream->Seek(10, 20, false);
   const std::vector<uint8_t> more = bytesFrom(4000, 200);
   try {
      stream->Append(more.data(), more.size());
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "58030");
      EXPECT_NE(std::string(error.message.original()).find(notADirectory.string()), std::string::npos) << std::string(error.message.original());
   }
   EXPECT_FALSE(stream->IsSpilled());
   EXPECT_TRUE(stream->GetPath().empty());
   EXPECT_EQ(stream->GetPosition(), 10u);
   EXPECT_EQ(contentOf(*stream), bytesFrom(0, 4000));
   EXPECT_THROW(stream->Fork(true), RuntimeException);
   EXPECT_TRUE(stream->IsWritable());
}

}
}
