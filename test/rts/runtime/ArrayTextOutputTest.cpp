// Tests of the brace form that arrays are written in: nesting, the bounds prefix, NULL elements,
// quoting of texts that would not read back as themselves (an element's whole text, however it is
// written), one reserve of the whole length, element types without a text output, and element texts
// joined with a delimiter.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

// Hands array values to ArrayRuntime and compares the text that comes out, either in brace form
// through a RecordingSink or joined into one string. The values come from constructArray,
// constructStringArray, or fixedArray, which lays out the bytes itself and can mark NULLs. The
// sink records reserved lengths along with the text, so a test can check both. An array's tag is
// its element's tag plus one.
Type arrayOf(TypeTag element) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true); }

// A one-dimensional array of fixed-size slots starting at lower bound 1 with the given null bitmap.
template <typename T>
std::string fixedArray(const std::vector<T>& values, uint8_t nulls = 0) {
   // 12 bytes of header, the slots, then one null bit per element, rounded up to whole bytes. For
   // {1, 0, 3} as int32_t that is 12 + 12 + 1 = 25 bytes.
   std::string bytes(12 + sizeof(T) * values.size() + (values.size() + 7) / 8, '\0');
   const uint32_t header[3] = {1, 1, static_cast<uint32_t>(values.size())};
   std::memcpy(bytes.data(), header, sizeof header);
   std::memcpy(bytes.data() + 12, values.data(), sizeof(T) * values.size());
   // Fills the first bitmap byte, so NULLs can be marked among the first eight elements; the
   // lowest bit is the first element, and 0x02 marks the second. An empty array has no bitmap
   // byte, and the write would land past the end.
   if (!values.empty()) bytes[12 + sizeof(T) * values.size()] = static_cast<char>(nulls);
   return bytes;
}

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ArrayTextOutput, ArraysAreWrittenInBracesWithOneReserve) {
   struct Case {
      const char* name;
      TypeTag element;
      std::string array;
      std::string expected;
   };
   // An upper bound is lower + count - 1: no elements from 2 give [2:1], and two from -3 give
   // [-3:-2]. Values run with the last dimension fastest. The smallest int64_t is written as a
   // subtraction because 9223372036854775808 does not fit a signed 64-bit literal. The text with a
   // zero byte needs its length given, or the constructor would stop before that byte.
   const Case cases[] = {
      {"the length-0 value", TypeTag::Integer, "", "{}"},
      {"the empty array", TypeTag::Integer, asText(ArrayRuntime::constructArray({}, {1}, {0})), "{}"},
      {"no element above lower bound 2", TypeTag::SmallInt, asText(ArrayRuntime::constructArray({}, {2}, {0})), "[2:1]={}"},
      {"bounds other than 1", TypeTag::SmallInt, asText(ArrayRuntime::constructArray({5, 6}, {2}, {2})), "[2:3]={5,6}"},
      {"negative bounds", TypeTag::SmallInt, asText(ArrayRuntime::constructArray({1, 2, 3, 4}, {-3, 1}, {2, 2})), "[-3:-2][1:2]={{1,2},{3,4}}"},
      {"two by two", TypeTag::SmallInt, asText(ArrayRuntime::constructArray({1, 2, 3, 4}, {1, 1}, {2, 2})), "{{1,2},{3,4}}"},
      {"two by three", TypeTag::SmallInt, asText(ArrayRuntime::constructArray({1, -2, 3, 4, 5, 6}, {1, 1}, {2, 3})), "{{1,-2,3},{4,5,6}}"},
      {"three dimensions", TypeTag::SmallInt, asText(ArrayRuntime::constructArray({1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1}, {2, 2, 2})),
       "{{{1,2},{3,4}},{{5,6},{7,8}}}"},
      {"NULL elements", TypeTag::Integer, fixedArray<int32_t>({1, 0, 3}, 0x02), "{1,NULL,3}"},
      {"4-byte integers", TypeTag::Integer, fixedArray<int32_t>({-7, 2147483647}), "{-7,2147483647}"},
      {"8-byte integers", TypeTag::BigInt, fixedArray<int64_t>({-9223372036854775807 - 1}), "{-9223372036854775808}"},
      {"booleans", TypeTag::Bool, fixedArray<uint8_t>({1, 0}), "{t,f}"},
      {"plain texts", TypeTag::Varchar, ArrayRuntime::constructStringArray({"ab", "c"}), "{ab,c}"},
      {"texts that need quotes", TypeTag::Varchar,
       ArrayRuntime::constructStringArray({"a b", "q\"t", "b\\s", "{x}", "x,y", "tab\there", std::string("nul\0", 4)}),
       "{\"a b\",\"q\\\"t\",\"b\\\\s\",\"{x}\",\"x,y\",\"tab\there\",\"" + std::string("nul\0", 4) + "\"}"},
      // Unquoted, these would read back as a NULL element and as the empty array.
      {"texts that spell NULL", TypeTag::Varchar, ArrayRuntime::constructStringArray({"NULL", "null", "nulls"}), "{\"NULL\",\"null\",nulls}"},
      {"one empty text", TypeTag::Varchar, ArrayRuntime::constructStringArray({""}), "{\"\"}"},
   };
   test::RoleSession query{{"postgres"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::RecordingSink sink;
      const RuntimeString array = RuntimeString::view(c.array.data(), static_cast<uint32_t>(c.array.size()));
      ArrayRuntime::outputArray(query.resources.stringAllocator, &test::RecordingSink::write, &sink, arrayOf(c.element), array);
      EXPECT_EQ(sink.text, c.expected);
      // Demands a single reserve of exactly the final length, so quotes, escapes and bounds must
      // be counted before writing starts.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{c.expected.size()});
   }
}

TEST(ArrayTextOutput, AnElementWrittenInPiecesIsQuotedAsAWhole) {
   // A character(4) value writes its padding apart from its text: the blanks make the whole element quoted.
   const std::string array = ArrayRuntime::constructStringArray({"ab", "abcd", "", "a\"b"});
   test::RoleSession query{{"postgres"}};
   test::RecordingSink sink;
   // The result of arrayOf carries no length, so its tag is taken over into a type of length 4.
   ArrayRuntime::outputArray(query.resources.stringAllocator, &test::RecordingSink::write, &sink, Type(arrayOf(TypeTag::Char).getTag(), true, 4),
      RuntimeString::view(array.data(), static_cast<uint32_t>(array.size())));
   // "ab" gains two blanks and quotes, "abcd" fills the length and stays bare, the empty text
   // becomes four quoted blanks, and a"b gets a backslash and one blank. The reserve must be 28,
   // with quotes and backslash included.
   const std::string expected = "{\"ab  \",abcd,\"    \",\"a\\\"b \"}";
   EXPECT_EQ(sink.text, expected);
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{expected.size()});
}

TEST(ArrayTextOutput, LongTextElementsKeepTheirBytes) {
   const std::string longText(40, 'x');
   // The short text behind the long one shows that the next element is still found at its place.
   const std::string array = ArrayRuntime::constructStringArray({longText, "short"});
   test::RoleSession query{{"postgres"}};
   test::RecordingSink sink;
   ArrayRuntime::outputArray(query.resources.stringAllocator, &test::RecordingSink::write, &sink, arrayOf(TypeTag::Varchar),
      RuntimeString::view(array.data(), static_cast<uint32_t>(array.size())));
   EXPECT_EQ(sink.text, "{" + longText + ",short}");
}

TEST(ArrayTextOutput, AnElementTypeWithoutTextOutputIsRefusedBeforeAnythingIsReserved) {
   const std::string array = ArrayRuntime::constructStringArray({"\x01"});
   test::RoleSession query{{"postgres"}};
   test::RecordingSink sink;
   try {
      ArrayRuntime::outputArray(query.resources.stringAllocator, &test::RecordingSink::write, &sink, arrayOf(TypeTag::Unknown),
         RuntimeString::view(array.data(), static_cast<uint32_t>(array.size())));
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "0A000");
   }
   // The type has to be refused before the sink is touched, so the caller is not left with a
   // partly written result.
   EXPECT_TRUE(sink.reserved.empty());
}

TEST(ArrayTextOutput, ElementTextsAreJoinedWithTheDelimiter) {
   test::RoleSession query{{"postgres"}};
   test::KeptTexts kept;
   struct Case {
      TypeTag element;
      std::string array, delimiter, nullText, expected;
   };
   // The NULL slot holds 0, so ignoring the bitmap would show up as "1,0,3".
   const std::string withNull = fixedArray<int32_t>({1, 0, 3}, 0x02);
   const std::string noNull = fixedArray<int32_t>({1, 2});
   // With an empty nullText a NULL is dropped together with its delimiter, giving "1,3"; with "x"
   // it is replaced, giving "1,x,3". An array without elements gives an empty result even when
   // nullText is set.
   const Case cases[] = {
      {TypeTag::Integer, withNull, ",", "", "1,3"},
      {TypeTag::Integer, withNull, ",", "x", "1,x,3"},
      {TypeTag::Integer, noNull, " and ", "", "1 and 2"},
      {TypeTag::Integer, fixedArray<int32_t>({0}, 0x01), ",", "", ""},
      {TypeTag::Integer, asText(ArrayRuntime::constructArray({}, {1}, {0})), ",", "", ""},
      {TypeTag::Integer, "", ",", "x", ""},
      // Texts come unquoted.
      {TypeTag::Varchar, ArrayRuntime::constructStringArray({"a b", "\"", "a text longer than twelve bytes"}), "|", "", "a b|\"|a text longer than twelve bytes"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.expected);
      RuntimeString joined = ArrayRuntime::arrayToString(query.resources.stringAllocator, kept(c.array), kept(c.delimiter), kept(c.nullText),
         arrayOf(c.element));
      EXPECT_EQ(std::string(joined.data(), joined.length()), c.expected);
   }
   // Joining refuses this element type with the same state as the brace form.
   try {
      ArrayRuntime::arrayToString(query.resources.stringAllocator, kept(ArrayRuntime::constructStringArray({"x"})), kept(","), kept(""),
         arrayOf(TypeTag::Unknown));
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "0A000");
   }
}

}
}
