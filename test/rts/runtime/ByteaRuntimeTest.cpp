// Tests of the byte-string run time: text input in both formats and its flavours, hex and escape output,
// the binary forms, order and sort key, encode and decode, bit and byte access, pieces and MD5.
#include "rts/runtime/bytea/ByteaRuntime.hpp"

#include "rts/types/Type.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include <sys/mman.h>

namespace norda {
namespace {

using namespace std::string_literals;

// Feeds byte strings to ByteaRuntime and compares the results as std::string copies made by
// pointer and length, so that zero bytes take part. The fixture holds the session whose allocator
// the calls use, the Bytea type, and a helper that turns strings into argument values; errors
// become pairs of state and message. Several tests compare data pointers instead of contents,
// which tells whether a result shares its argument's bytes or is a copy.
std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }

class ByteaRuntimeTest : public testing::Test {
   protected:
   std::string output(const std::string& bytes, test::RecordingSink& sink) {
      ByteaRuntime::outputBytea(allocator(), &test::RecordingSink::write, &sink, type, text(bytes));
      return sink.text;
   }
   // The first state and message of a call that raises.
   static std::pair<std::string, std::string> errorOf(const std::function<void()>& call) {
      try {
         call();
      } catch (const RuntimeException& error) {
         return {toString(error.state), error.message.original()};
      }
      // An empty pair means that nothing was raised, and it equals no expected state.
      return {};
   }
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   test::RoleSession query{{"postgres"}};
   Type type{TypeTag::Bytea, false};
   // Tests pass temporaries to this helper and use the value in later statements, so it has to
   // keep the bytes itself.
   test::KeptTexts text;
};

TEST_F(ByteaRuntimeTest, TextInputReadsTheHexAndTheEscapeFormat) {
   // A bad hex form is 22023, a bad escape form 22P02.
   struct Case {
      std::string text;
      std::optional<std::string> bytes;
      const char* state = "22P02";
   };
   // Octal escapes need three digits and end at \377: \400 is 256, \12 is too short, and \08x has
   // a digit that is not octal. In a\\b\101 the doubled backslash gives one, and octal 101 is 65,
   // "A".
   const Case cases[] = {
      {"\\x", ""},
      {"\\xAbCd", "\xAB\xCD"s},
      {"\\x0", std::nullopt, "22023"},
      // White space may stand between the digit pairs, not inside one.
      {"\\xab cd", "\xAB\xCD"s},
      {"\\x\n0a\t\r", "\n"s},
      {"\\xa b", std::nullopt, "22023"},
      {"\\xzz", std::nullopt, "22023"},
      // Only a lower-case x marks hex; then a backslash before "X" is no escape.
      {"\\X41", std::nullopt},
      {"a\\\\b\\101", "a\\bA"},
      {"\\000\\377", "\0\xFF"s},
      {"\\400", std::nullopt},
      {"ab\\", std::nullopt},
      {"ab\\12", std::nullopt},
      {"\\08x", std::nullopt},
      {"a long text of more than twelve bytes", "a long text of more than twelve bytes"},
      {"", ""},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      if (c.bytes) {
         EXPECT_EQ(bytesOf(ByteaRuntime::inputBytea(allocator(), type, text(c.text))), *c.bytes);
         EXPECT_EQ(bytesOf(ByteaRuntime::inputByteaRaw(allocator(), type, c.text.data(), static_cast<unsigned>(c.text.size()))), *c.bytes);
         EXPECT_EQ(bytesOf(ByteaRuntime::inputByteaKnownSafe(allocator(), type, text(c.text))), *c.bytes);
         // The flag starts out true and stays true after a success: the function raises it but
         // does not clear it. A caller can collect failures over several values in one flag, and
         // must reset it before a fresh check.
         bool invalid = true;
         EXPECT_EQ(bytesOf(ByteaRuntime::inputByteaMask(allocator(), type, text(c.text), invalid)), *c.bytes);
         EXPECT_TRUE(invalid);
      } else {
         EXPECT_EQ(errorOf([&] { ByteaRuntime::inputBytea(allocator(), type, text(c.text)); }),
            std::make_pair(std::string(c.state), "invalid bytes format"s));
         bool invalid = false;
         RuntimeString value = ByteaRuntime::inputByteaMask(allocator(), type, text(c.text), invalid);
         EXPECT_TRUE(invalid);
         EXPECT_EQ(value.words[0], 0u);
         EXPECT_EQ(value.words[1], 0u);
      }
   }
}

TEST_F(ByteaRuntimeTest, OutputFollowsTheSessionsByteaOutput) {
   const std::string bytes = "\0A\\\x7F\x80\n~ "s;
   {
      test::RecordingSink sink;
      EXPECT_EQ(output(bytes, sink), "\\x00415c7f800a7e20");
      // Two characters for the prefix and two digits for each of the 8 bytes: 2 + 16 = 18.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{18});
   }
   // The hex output above ran without this scope. outputBytea is given no session, so the query's
   // transaction is made the current one before the setting is changed and read.
   test::CurrentTransactionScope current{&query.environment.transaction};
   query.environment.session.setParameter("bytea_output", {"escape"});
   test::RecordingSink sink;
   // Every byte that is no printable ASCII character is octal, 0x7F and control characters included.
   EXPECT_EQ(output(bytes, sink), "\\000A\\\\\\177\\200\\012~ ");
   // That is 4 + 1 + 2 + 4 + 4 + 4 + 1 + 1 = 21 characters: an octal form takes four, and the
   // backslash is doubled.
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{sink.text.size()});
   EXPECT_EQ(sink.writes, 1u);
}

TEST_F(ByteaRuntimeTest, LongHexOutputReservesOnceAndWritesInPieces) {
   std::string bytes(300, '\x5A');
   test::RecordingSink sink;
   std::string expected = "\\x";
   for (int i = 0; i < 300; ++i) expected += "5a";
   EXPECT_EQ(output(bytes, sink), expected);
   // 2 + 2 * 300 = 602. The whole length is reserved at once although the digits arrive in several
   // writes, whose number is left open.
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{602});
   EXPECT_GT(sink.writes, 1u);
   test::RecordingSink empty;
   EXPECT_EQ(output("", empty), "\\x");
   EXPECT_EQ(empty.reserved, std::vector<uint64_t>{2});
}

TEST_F(ByteaRuntimeTest, BinaryFormsAreTheBytesAndLongRawInputsAreFlaggedTemporary) {
   const std::string shortBytes = "abc", longBytes = "0123456789abcdef";
   using RawInput = RuntimeString (*)(StringAllocator&, const Type&, const char*, unsigned);
   using Output = void (*)(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString);
   const std::pair<RawInput, Output> forms[] = {
      {&ByteaRuntime::inputBinaryByteaRaw, &ByteaRuntime::outputBinaryBytea},
      {&ByteaRuntime::inputPGBinaryByteaRaw, &ByteaRuntime::outputPGBinaryBytea},
      {&ByteaRuntime::inputHiveBinaryByteaRaw, &ByteaRuntime::outputHiveBinaryBytea},
   };
   for (auto [input, output] : forms) {
      RuntimeString inline_ = input(allocator(), type, shortBytes.data(), 3);
      EXPECT_TRUE(inline_.isInline());
      EXPECT_EQ(bytesOf(inline_), shortBytes);
      RuntimeString shared = input(allocator(), type, longBytes.data(), 16);
      // Sixteen bytes are not copied: the value points into the caller's buffer, which has to
      // outlive it, and the temporary bit marks this. The three bytes above fit into the value
      // itself.
      EXPECT_EQ(shared.data(), longBytes.data());
      EXPECT_NE(shared.words[1] & RuntimeString::temporaryBit, 0u);
      test::RecordingSink sink;
      output(allocator(), &test::RecordingSink::write, &sink, type, shared);
      EXPECT_EQ(sink.text, longBytes);
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{16});
   }
   RuntimeString value = text(longBytes);
   for (auto input : {&ByteaRuntime::inputBinaryBytea, &ByteaRuntime::inputPGBinaryBytea, &ByteaRuntime::inputHiveBinaryBytea}) {
      RuntimeString same = input(allocator(), type, value);
      EXPECT_EQ(same.words[0], value.words[0]);
      EXPECT_EQ(same.words[1], value.words[1]);
   }
}

// The order of the unsigned bytes, a value before the longer values it begins; the sort keys are equal for
// equal values only.
TEST_F(ByteaRuntimeTest, ValuesOrderByTheirBytesAndSortKeysTellThemApart) {
   // Listed in ascending order, so comparing two indexes predicts the result, and (i > j) - (i <
   // j) gives exactly -1, 0 or 1.
   const std::string values[] = {"", "\0"s, "\0\0"s, "ab", "abc", "b\0"s, "\xFF"s};
   for (size_t i = 0; i < std::size(values); ++i) {
      for (size_t j = 0; j < std::size(values); ++j) {
         int order = ByteaRuntime::compareByteBlocks(text(values[i]), text(values[j]));
         EXPECT_EQ(order, (i > j) - (i < j)) << i << " " << j;
         // Room for a 4-byte length and the longest value here, 3 bytes.
         unsigned char left[8], right[8];
         unsigned leftLength = ByteaRuntime::foldStringLike(left, text(values[i]));
         unsigned rightLength = ByteaRuntime::foldStringLike(right, text(values[j]));
         bool sameKey = leftLength == rightLength && std::memcmp(left, right, leftLength) == 0;
         EXPECT_EQ(sameKey, i == j) << i << " " << j;
      }
   }
   unsigned char key[7];
   EXPECT_EQ(ByteaRuntime::foldStringLike(key, text("abc")), 7u);
   // The key is the length in four bytes, high byte first, then the content. It puts "b\0" (length
   // 2) before "abc" (length 3), so keys serve equality and not the order of compareByteBlocks.
   // The literal is split because \x03abc would be read as one hex escape.
   EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 7), "\0\0\0\x03" "abc"s);
}

TEST_F(ByteaRuntimeTest, EncodeAndDecodeKnowThreeFormats) {
   struct Case {
      std::string bytes;
      const char* format;
      std::string text;
   };
   // Format names ignore case. Two bytes are 16 bits, so "ab" takes three base64 digits and one
   // "=".
   const Case cases[] = {
      {"\x01\xAB"s, "hex", "01ab"},
      {"\x01\xAB"s, "HEX", "01ab"},
      {"\0A\\\x80"s, "Escape", "\\000A\\\\\\200"},
      {"ab", "base64", "YWI="},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.format);
      std::string encoded = bytesOf(ByteaRuntime::encode(allocator(), text(c.bytes), text(c.format)));
      EXPECT_EQ(encoded, c.text);
      EXPECT_EQ(bytesOf(ByteaRuntime::decode(allocator(), text(encoded), text(c.format))), c.bytes);
   }
   // A line feed follows every 76 characters.
   auto base64Of = [&](size_t count) { return bytesOf(ByteaRuntime::encode(allocator(), text(std::string(count, 'x')), text("base64"))); };
   // 57 bytes make 19 groups of four, a full line of 76 and its line feed. 58 bytes make 80
   // characters with the line feed at index 76, 81 in all.
   EXPECT_EQ(base64Of(57).size(), 77u);
   EXPECT_EQ(base64Of(57).back(), '\n');
   EXPECT_EQ(base64Of(58).size(), 81u);
   EXPECT_EQ(base64Of(58)[76], '\n');
}

TEST_F(ByteaRuntimeTest, EncodingErrorsNameTheirCause) {
   struct Case {
      std::function<void()> call;
      std::string state;
      std::string message;
   };
   auto decode = [&](const char* input, const char* format) {
      // Copies input and format, because they are parameters of the outer lambda and gone by the
      // time errorOf runs the call.
      return [=, this] { ByteaRuntime::decode(allocator(), text(input), text(format)); };
   };
   const Case cases[] = {
      {[&] { ByteaRuntime::encode(allocator(), text("a"), text("b64")); }, "22023", "unrecognized encoding 'b64'"},
      {decode("", ""), "22023", "unrecognized encoding ''"},
      {decode("QQ", "base64"), "22023", "invalid padding"},
      {decode("Q!==", "base64"), "22023", "unexpected '!'"},
      {decode("abc", "hex"), "22023", "invalid bytes format"},
      {decode("zz", "hex"), "22023", "invalid bytes format"},
      {decode("a\\1", "escape"), "22P02", "invalid bytes format"},
      {decode("\\777", "escape"), "22P02", "invalid bytes format"},
   };
   for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), std::make_pair(c.state, c.message));
}

TEST_F(ByteaRuntimeTest, EncodedResultsOf2To31BytesOrMoreAreRefusedBeforeAllocating) {
   // The arguments lie in reserved, never written address space: their pages read as zero bytes and take no
   // memory, and a result that were allocated and filled would show as a crash or a missing error.
   const uint64_t mappedLength = uint64_t{1} << 31;
   void* mapping = ::mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
   // Checked before the guard below exists, so a failed mapping is not handed to munmap. After
   // that the destructor releases the range on every way out of the test.
   ASSERT_NE(mapping, MAP_FAILED);
   struct Unmap {
      void* address;
      uint64_t length;
      ~Unmap() { ::munmap(address, length); }
   } unmap{mapping, mappedLength};
   struct Case {
      const char* format;
      uint64_t length;
   };
   // The base64 length is the smallest that is refused: 529,898,563 groups make 2,119,594,252
   // characters and 27,889,398 line feeds, 2,147,483,650 in all. One byte less saves a group and
   // gives 2,147,483,646, just below 2^31.
   const Case cases[] = {
      // Two digits a byte: exactly 2^31, and 2^32, which a 32-bit capacity would read as 0.
      {"hex", uint64_t{1} << 30},
      {"hex", uint64_t{1} << 31},
      // A zero byte is written as four characters.
      {"escape", uint64_t{1} << 29},
      // Four characters per three bytes and a line feed after every 76 reach 2^31 from 1,589,695,687 bytes.
      {"base64", 1589695687},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.format) + " of " + std::to_string(c.length));
      RuntimeString data = RuntimeString::view(static_cast<const char*>(mapping), static_cast<uint32_t>(c.length));
      EXPECT_EQ(errorOf([&] { ByteaRuntime::encode(allocator(), data, text(c.format)); }),
                std::make_pair("54S01"s, "string value too large"s));
   }
}

TEST_F(ByteaRuntimeTest, BitsAndBytesAreReadAndChangedInPlaceOfACopy) {
   // Bit 0 is the lowest bit of the first byte, so 0x01 has bit 0 set and bit 7 clear. Position 8
   // is the first outside a single byte.
   RuntimeString one = text("\x01"s);
   EXPECT_EQ(ByteaRuntime::getBit(one, 0), 1);
   EXPECT_EQ(ByteaRuntime::getBit(one, 7), 0);
   EXPECT_EQ(ByteaRuntime::getByte(text("a\xF0"s), 1), 0xF0);
   // A position outside the value is an array subscript error; a new bit is 0 or 1.
   EXPECT_EQ(errorOf([&] { ByteaRuntime::getBit(one, 8); }), std::make_pair("2202E"s, "invalid bit position '8'"s));
   EXPECT_EQ(errorOf([&] { ByteaRuntime::getByte(one, -1); }), std::make_pair("2202E"s, "invalid byte position '-1'"s));
   EXPECT_EQ(errorOf([&] { ByteaRuntime::setBit(allocator(), one, -1, 1); }).first, "2202E");
   EXPECT_EQ(errorOf([&] { ByteaRuntime::setByte(allocator(), one, 1, 1); }).first, "2202E");
   EXPECT_EQ(errorOf([&] { ByteaRuntime::setBit(allocator(), one, 0, 5); }), std::make_pair("22023"s, "new bit must be 0 or 1"s));

   // Too long to be held inline, so comparing data pointers shows whether a copy was made.
   const std::string longBytes = "a value of more than twelve bytes";
   RuntimeString value = text(longBytes);
   // 'a' is 0x61 and has bit 0 set already, so nothing changes and the argument's bytes are
   // shared.
   RuntimeString same = ByteaRuntime::setBit(allocator(), value, 0, 1);
   EXPECT_EQ(same.data(), value.data());
   // The low 8 bits of the new byte count: ' ' + 256 is the blank that already stands at index 1.
   EXPECT_EQ(ByteaRuntime::setByte(allocator(), value, 1, ' ' + 256).data(), value.data());
   // Index 32 is the last of the 33 bytes, and 256 + 65 becomes 'A'. As the byte changes, the
   // result has to be a copy.
   RuntimeString changed = ByteaRuntime::setByte(allocator(), value, 32, 256 + 'A');
   EXPECT_NE(changed.data(), value.data());
   EXPECT_EQ(bytesOf(changed), "a value of more than twelve byteA");
   EXPECT_EQ(bytesOf(value), longBytes);
   EXPECT_EQ(bytesOf(ByteaRuntime::setBit(allocator(), one, 0, 0)), "\0"s);
}

TEST_F(ByteaRuntimeTest, PiecesShareTheArgumentsBytes) {
   struct Case {
      int start, count;
      std::string bytes;
   };
   // The positions start to start + count - 1 that the value has: a start below 1 shortens the piece.
   const Case cases[] = {{3, 2, "cd"}, {0, 2, "a"}, {-1, 4, "ab"}, {-5, 3, ""}, {7, 1, ""}, {8, 1, ""}, {2, 0, ""}, {2, 100, "bcdef"},
      {2, 2147483647, "bcdef"}};
   RuntimeString abcdef = text("abcdef");
   // Start 0 with count 2 covers positions 0 and 1, of which 1 exists: "a". Start 2 with count
   // 2147483647 ends at 2147483648, past a 32-bit int, and must still be clipped to the value's
   // end.
   for (const Case& c : cases) EXPECT_EQ(bytesOf(ByteaRuntime::substring(abcdef, c.start, c.count)), c.bytes) << c.start;
   EXPECT_EQ(errorOf([&] { ByteaRuntime::substring(abcdef, 2, -1); }), std::make_pair("22011"s, "negative substring length not allowed"s));

   RuntimeString flagged = text("a value that is long enough");
   flagged.words[1] |= RuntimeString::temporaryBit;
   // The piece points two bytes into the same temporary bytes, so it has to carry the bit as well.
   RuntimeString piece = ByteaRuntime::substring(flagged, 3, 20);
   EXPECT_EQ(piece.data(), flagged.data() + 2);
   EXPECT_NE(piece.words[1] & RuntimeString::temporaryBit, 0u);

   EXPECT_EQ(bytesOf(ByteaRuntime::trimBoth(text("xxabcxx"), text("x"))), "abc");
   // The second argument is a set of bytes, not a sequence: "yx" strips all of "xyx".
   EXPECT_EQ(bytesOf(ByteaRuntime::trimBoth(text("xyx"), text("yx"))), "");
   RuntimeString untouched = text("xx a long value of bytes xx");
   EXPECT_EQ(ByteaRuntime::trimBoth(untouched, text("")).data(), untouched.data());
   RuntimeString trimmed = ByteaRuntime::trimBoth(untouched, text("x"));
   // The blanks stop the trimming at both ends, and the result is a window into the argument.
   EXPECT_EQ(trimmed.data(), untouched.data() + 2);
   EXPECT_EQ(bytesOf(trimmed), " a long value of bytes ");
}

TEST_F(ByteaRuntimeTest, Md5GivesLowerCaseHexDigits) {
   EXPECT_EQ(bytesOf(ByteaRuntime::md5(allocator(), text(""))), "d41d8cd98f00b204e9800998ecf8427e");
   EXPECT_EQ(ByteaRuntime::md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
   EXPECT_EQ(bytesOf(ByteaRuntime::md5(allocator(), text("abc"))), ByteaRuntime::md5String("abc"));
}

}
}
