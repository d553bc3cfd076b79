// Tests of the debug string stream that debug targets and scripts print values into: each value by its type's
// text, NULL, the separators, and the one write of the collected text to standard error.
#include "cts/codegen/querycompilation/DebugStringStream.hpp"

#include "rts/runtime/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace norda {
namespace {

data128_t wide(RuntimeString text) { return data128_t{text.words[0], text.words[1]}; }

TEST(DebugStringStreamTest, ValuesPrintAsTheirTypesText) {
   DebugStringStream* stream = DebugStringStream::create();
   const Type boolean(TypeTag::Bool, false), bigint(TypeTag::BigInt, false), bytea(TypeTag::Bytea, false), text(TypeTag::Varchar, false);
   const char bytes[] = {'\x00', '\x7F', '\x80', '\xFF'};
   DebugStringStream::printWord(stream, &boolean, 1);
   DebugStringStream::printSpace(stream);
   DebugStringStream::printWord(stream, &boolean, 0);
   DebugStringStream::printSpace(stream);
   DebugStringStream::printWord(stream, &bigint, static_cast<uint64_t>(std::numeric_limits<int64_t>::min()));
   DebugStringStream::printSpace(stream);
   DebugStringStream::printWide(stream, &bytea, wide(RuntimeString(bytes, 4)));
   DebugStringStream::printSpace(stream);
   DebugStringStream::printWide(stream, &bytea, wide(RuntimeString()));
   DebugStringStream::printSpace(stream);
   // Text is neither quoted nor escaped.
   const char* long_ = "a 'quoted' text longer than twelve bytes";
   DebugStringStream::printWide(stream, &text, wide(RuntimeString::view(long_, static_cast<uint32_t>(std::strlen(long_)))));
   DebugStringStream::printSpace(stream);
   DebugStringStream::printNull(stream);
   DebugStringStream::printNewline(stream);
   const std::string expected = "t f -9223372036854775808 \\x007f80ff \\x a 'quoted' text longer than twelve bytes NULL\n";
   EXPECT_EQ(stream->getText(), expected);

   // The collected text goes to standard error once, as it is.
   testing::internal::CaptureStderr();
   DebugStringStream::print(stream);
   DebugStringStream::print(stream);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
   DebugStringStream::destroy(stream);
   DebugStringStream::destroy(nullptr);
}

TEST(DebugStringStreamTest, ALineGoesOutWholeWithItsLineEnd) {
   testing::internal::CaptureStderr();
   DebugStringStream::printLine(RuntimeString("k v", 3));
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "k v\n");
}

}
}
