// Tests of the buffered external input: empty inputs, buffer chains of rows that cross buffer
// ends, padding, skipping and the progress reports of file and stdin sources.
#include "rts/external/ExternalFormatInput.hpp"

#include "ExternalInputTestSupport.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using test::MemoryInputInfo;
using test::ScopedSetting;
using test::TemporaryFile;

// Copies by length, so zero bytes in the input do not cut the string short.
std::string bytesOf(const ExternalFormatInput& input) {
   return std::string(reinterpret_cast<const char*>(input.begin), static_cast<size_t>(input.end - input.begin));
}

class ExternalFormatInputTest : public ::testing::Test {
   protected:

   // The resources are built from the environment's transaction, so the environment must be
   // declared first; it is then also destroyed last.
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   // Collects the progress values in call order; tests pass a callback that captures the fixture
   // and appends here.
   std::vector<uint64_t> reports;
};

TEST_F(ExternalFormatInputTest, AnEmptyFileOpensOneEmptyReader) {
   TemporaryFile file("");
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   ExternalFormatInput input(resources, source, false, [this](uint64_t value) { reports.push_back(value); });
   // Opening succeeds even without a byte to read: the empty file still counts as one reader, its
   // size 0 is reported once, and only the second opening returns false.
   ASSERT_TRUE(input.openNextReader());
   EXPECT_EQ(input.begin, input.end);
   EXPECT_FALSE(input.readNextBuffer());
   EXPECT_FALSE(input.openNextReader());
   EXPECT_EQ(reports, std::vector<uint64_t>{0});
}

TEST_F(ExternalFormatInputTest, SmallBuffersChainUntilTheRowIsReleased) {
   // Must be set before the input is constructed, which takes its buffer size from it. The eight
   // bytes then arrive as "abc", "def" and "gh".
   ScopedSetting<unsigned> size(readBufferSize, 3u);
   TemporaryFile file("abcdefgh");
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   ExternalFormatInput input(resources, source, false, [this](uint64_t value) { reports.push_back(value); });
   EXPECT_EQ(input.bufferSize, 3u);
   ASSERT_TRUE(input.openNextReader());
   // A file source reports the file's whole size at opening, here 8 although only three bytes are
   // in the buffer.
   EXPECT_EQ(reports, std::vector<uint64_t>{8});
   const byte_t* first = input.begin;
   EXPECT_EQ(bytesOf(input), "abc");
   ASSERT_TRUE(input.readNextBuffer());
   ASSERT_TRUE(input.readNextBuffer());
   EXPECT_EQ(bytesOf(input), "gh");
   // Nothing has been released yet, so the third piece lies at index 2 behind the two buffers the
   // row still needs.
   EXPECT_EQ(input.currentBuffer, 2);
   // Addresses taken in the earlier buffers of the row still hold their bytes.
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 3), "abc");
   const byte_t* last = input.begin;
   // Releasing moves the current buffer to the front of the chain without copying its bytes: begin
   // keeps its address, and that address is now the start of buffer 0.
   input.releaseEarlierBuffers();
   EXPECT_EQ(input.currentBuffer, 0);
   EXPECT_EQ(input.begin, last);
   EXPECT_EQ(input.buffers[0].data(), last);
   EXPECT_FALSE(input.readNextBuffer());
   // The two released buffers stay in the chain instead of being freed, and the read that finds
   // the end adds no fourth one.
   EXPECT_EQ(input.buffers.size(), 3u);
   EXPECT_EQ(input.begin, input.end);
}

TEST_F(ExternalFormatInputTest, PaddedBuffersEndInSixtyFourZeroBytes) {
   ScopedSetting<unsigned> size(readBufferSize, 4u);
   // Nine bytes in buffers of four: two full buffers and a last one with a single byte.
   TemporaryFile file("wxyzabcd" "k");
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   ExternalFormatInput input(resources, source, true, [](uint64_t) {});
   ASSERT_TRUE(input.openNextReader());
   for (const char* expected : {"wxyz", "abcd", "k"}) {
      EXPECT_EQ(bytesOf(input), expected);
      // Four bytes of data plus 64 of padding. The size is that of the allocation, so it is 68 for
      // the one-byte buffer as well.
      EXPECT_EQ(input.buffers[input.currentBuffer].size(), 68u);
      // The zeros begin right behind the data, not at the fixed offset 4: for "k" they cover
      // offsets 1 to 64.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(input.end), 64), std::string(64, '\0')) << expected;
      input.releaseEarlierBuffers();
      // The result is ignored because the last round reads past "k"; that read fails and leaves
      // the empty range checked below.
      input.readNextBuffer();
   }
   EXPECT_EQ(input.begin, input.end);
}

TEST_F(ExternalFormatInputTest, SkipStaysInTheBufferOrGoesToTheReader) {
   ScopedSetting<unsigned> size(readBufferSize, 4u);
   TemporaryFile file("0123456789");
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   ExternalFormatInput input(resources, source, false, [](uint64_t) {});
   ASSERT_TRUE(input.openNextReader());
   const byte_t* position = input.begin;
   // A skip within the buffer moves only the caller's position; begin stays where it was.
   input.skip(position, 1);
   EXPECT_EQ(position, input.begin + 1);
   // Exactly the bytes left: the reader skips nothing.
   input.skip(position, 3);
   EXPECT_EQ(position, input.end);
   ASSERT_TRUE(input.readNextBuffer());
   EXPECT_EQ(bytesOf(input), "4567");
   position = input.begin + 2;
   // Only "6" and "7" are left in the buffer, so the third byte, "8", is skipped in the reader.
   // The position stops at the buffer's end, and the next buffer starts with "9".
   input.skip(position, 3);
   EXPECT_EQ(position, input.end);
   ASSERT_TRUE(input.readNextBuffer());
   EXPECT_EQ(bytesOf(input), "9");
}

TEST_F(ExternalFormatInputTest, StdinReportsItsBytesAfterEveryBuffer) {
   ScopedSetting<unsigned> size(readBufferSize, 4u);
   MemoryInputInfo info("0123456789");
   ExternalFormatStdinSource source(info.createStdinReader(1, false));
   ExternalFormatInput input(resources, source, false, [this](uint64_t value) { reports.push_back(value); });
   ASSERT_TRUE(input.openNextReader());
   while (input.readNextBuffer()) input.releaseEarlierBuffers();
   // Stdin has no size known in advance, so the running count is reported: 4 from opening, then 8
   // and 10, and 10 once more from the read that finds the end.
   EXPECT_EQ(reports, (std::vector<uint64_t>{4, 8, 10, 10}));
   EXPECT_FALSE(input.openNextReader());
}

// The constructor accepts an empty callback. The exception comes from calling it, which for a file
// source already happens when the reader is opened.
TEST_F(ExternalFormatInputTest, AnEmptyProgressCallbackRaisesBadFunctionCall) {
   TemporaryFile file("x");
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   ExternalFormatInput input(resources, source, false, {});
   EXPECT_THROW(input.openNextReader(), std::bad_function_call);
}

}
}
