// Tests of the binary forms of arrays: the PostgreSQL binary array byte for byte in both directions
// with its checks in order, NULL elements of fixed and variable size, the engine's own form checked
// and shared, the lazy-binary form refused, and the shape test of the vector types.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

// The modifier bounds a varchar: 5 makes varchar(5), sent with element type 1043, while 0 leaves
// it unbounded, sent as text with 25.
Type arrayOf(TypeTag element, uint32_t modifier = 0) {
   return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true, modifier);
}

// Big-endian 32-bit words followed by raw bytes: the pieces of a PostgreSQL binary array.
struct Wire {
   // Values come as 64-bit integers so that negative bounds and large counts can be written alike.
   // Only the low 32 bits are sent: -2 becomes ff ff ff fe.
   Wire& words(std::initializer_list<int64_t> values) {
      for (int64_t value : values)
         for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(static_cast<uint32_t>(value) >> shift));
      return *this;
   }
   // Appends without a byte count. This is how a NULL is built, whose count of -1 is followed by
   // no data, and how input with wrong lengths is made.
   Wire& raw(const std::string& more) {
      bytes += more;
      return *this;
   }
   // One element: its byte count, then its bytes.
   Wire& element(const std::string& value) { return words({static_cast<int64_t>(value.size())}).raw(value); }
   std::string bytes;
};

// A one-dimensional engine array of fixed-size slots with the given lower bound and null bitmap.
template <typename T>
std::string fixedArray(const std::vector<T>& values, int32_t lowerBound = 1, uint8_t nulls = 0) {
   // The bitmap takes one bit per element, rounded up to bytes: three 4-byte values give 12 + 12 +
   // 1 = 25. The string starts out zeroed, so NULL slots and unused bits need no further work.
   std::string bytes(12 + sizeof(T) * values.size() + (values.size() + 7) / 8, '\0');
   // The dimension count, lower bound and length are stored in the machine's byte order, unlike
   // the big-endian words of Wire.
   const int32_t header[3] = {1, lowerBound, static_cast<int32_t>(values.size())};
   std::memcpy(bytes.data(), header, sizeof header);
   // Without elements there is no bitmap either, so the array ends after the header and the writes
   // below would have no place to go.
   if (values.empty()) return bytes;
   std::memcpy(bytes.data() + 12, values.data(), sizeof(T) * values.size());
   // Only the first bitmap byte can be set, which covers eight elements. Bit 0 belongs to the
   // first, so 0x02 makes the second NULL.
   bytes[12 + sizeof(T) * values.size()] = static_cast<char>(nulls);
   return bytes;
}

std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }

// Reads PostgreSQL bytes into the engine's form and writes them back. The tests compare that form
// with fixedArray and the output with Wire, so an error made alike in both directions is still
// noticed.
class ArrayBinaryForms : public testing::Test {
   protected:
   RuntimeString readPG(const Type& arrayType, const std::string& bytes) {
      return ArrayRuntime::inputPGBinaryArrayRaw(allocator(), arrayType, bytes.data(), static_cast<uint32_t>(bytes.size()));
   }
   // Returns the whole sink and not just its text, because some tests also check how many bytes
   // were reserved.
   test::RecordingSink writePG(const Type& arrayType, RuntimeString array) {
      test::RecordingSink sink;
      ArrayRuntime::outputPGBinaryArray(allocator(), &test::RecordingSink::write, &sink, arrayType, array);
      return sink;
   }
   std::string braces(const Type& arrayType, RuntimeString array) {
      test::RecordingSink sink;
      ArrayRuntime::outputArray(allocator(), &test::RecordingSink::write, &sink, arrayType, array);
      return sink.text;
   }
   // The SQL state and message of the error the action raises.
   static std::pair<std::string, std::string> errorOf(const std::function<void()>& action) {
      // Only a RuntimeException is turned into a result. Anything else passes through and fails
      // the test.
      try {
         action();
      } catch (const RuntimeException& error) {
         return {toString(error.state), error.message.original()};
      }
      // No SQL state looks like this, so a missing error fails the caller's comparison with a
      // readable value.
      return {"no error", ""};
   }
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   test::RoleSession query{{"postgres"}};
   test::KeptTexts kept;
};

TEST_F(ArrayBinaryForms, AnIntegerArrayReadsIntoItsSlotsAndIsWrittenBackByteForByte) {
   // The header words are the dimension count, the flags, the element type's OID, and then a
   // length and a lower bound for each dimension. Strings with zero bytes are built with an
   // explicit length, as a plain literal would end at the first zero.
   const std::string wire =
      Wire().words({1, 0, 23, 3, 1}).element(std::string("\0\0\0\1", 4)).element(std::string("\0\0\0\2", 4)).element(std::string("\0\0\0\3", 4)).bytes;
   // Five header words make 20 bytes, and each of the three elements adds a count of 4 and a value
   // of 4.
   ASSERT_EQ(wire.size(), 44u);
   const RuntimeString array = readPG(arrayOf(TypeTag::Integer), wire);
   EXPECT_EQ(bytesOf(array), fixedArray<int32_t>({1, 2, 3}));
   const test::RecordingSink sink = writePG(arrayOf(TypeTag::Integer), array);
   EXPECT_EQ(sink.text, wire);
   // One reservation of the exact size means the writer knows the total before it sends the first
   // byte.
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{44});
}

TEST_F(ArrayBinaryForms, ElementsOfEveryTypeWithABinaryFormRoundTrip) {
   struct Case {
      const char* name;
      Type arrayType;
      std::string wire;
      const char* braces;
   };
   const std::string text40(40, 't');
   // The expected text pins down the value as well, which a round trip alone would not: ff fe has
   // to be -2 and 01 00 has to be 256. A lower bound other than 1 shows as a subscript range, so
   // -2 with two elements gives [-2:-1].
   const Case cases[] = {
      {"smallint, lower bound -2", arrayOf(TypeTag::SmallInt), Wire().words({1, 0, 21, 2, -2}).element(std::string("\xff\xfe", 2)).element(std::string("\x01\x00", 2)).bytes,
       "[-2:-1]={-2,256}"},
      {"bigint", arrayOf(TypeTag::BigInt), Wire().words({1, 0, 20, 1, 1}).element(std::string("\x80\0\0\0\0\0\0\0", 8)).bytes,
       "{-9223372036854775808}"},
      {"bool", arrayOf(TypeTag::Bool), Wire().words({1, 0, 16, 2, 1}).element(std::string(1, '\1')).element(std::string(1, '\0')).bytes, "{t,f}"},
      {"double", arrayOf(TypeTag::Double), Wire().words({1, 0, 701, 1, 1}).element(std::string("\x3f\xf8\0\0\0\0\0\0", 8)).bytes, "{1.5}"},
      {"oid", arrayOf(TypeTag::Oid), Wire().words({1, 0, 26, 1, 0}).element(std::string("\xff\xff\xff\xff", 4)).bytes, "[0:0]={4294967295}"},
      {"text", arrayOf(TypeTag::Varchar), Wire().words({1, 0, 25, 2, 1}).element("ab").element(text40).bytes, nullptr},
      {"varchar(5)", arrayOf(TypeTag::Varchar, 5), Wire().words({1, 0, 1043, 1, 1}).element("abc").bytes, "{abc}"},
      {"two by two", arrayOf(TypeTag::Integer),
       Wire().words({2, 0, 23, 2, 1, 2, 1}).element(std::string("\0\0\0\1", 4)).element(std::string("\0\0\0\2", 4))
          .element(std::string("\0\0\0\3", 4)).element(std::string("\0\0\0\4", 4)).bytes,
       "{{1,2},{3,4}}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const RuntimeString array = readPG(c.arrayType, c.wire);
      if (c.braces) {
         EXPECT_EQ(braces(c.arrayType, array), c.braces);
      }
      // The comparison covers the header too, so the writer has to find the element OID from the
      // type: 25 for the unbounded varchar and 1043 for varchar(5).
      EXPECT_EQ(writePG(c.arrayType, array).text, c.wire);
   }
}

// Text is also unbounded varchar: an array sent with varchar elements (1043) reads as one of text, as
// drivers send a list of strings declared varchar[]; a bounded varchar takes no text elements.
TEST_F(ArrayBinaryForms, TextArraysAcceptVarcharElements) {
   // Four bytes of ff are the count -1, which stands for a NULL element and has no data behind it.
   const std::string varchars = Wire().words({1, 1, 1043, 2, 1}).element("x").raw(std::string(4, '\xff')).bytes;
   EXPECT_EQ(braces(arrayOf(TypeTag::Varchar), readPG(arrayOf(TypeTag::Varchar), varchars)), "{x,NULL}");
   struct Case {
      const char* name;
      Type arrayType;
      uint32_t elementOid;
   };
   // The exception runs one way only. Text elements could exceed the bound of a varchar(5), and
   // 1042 isn't accepted for text although its values are strings too.
   const Case refused[] = {
      {"text elements of a bounded varchar", arrayOf(TypeTag::Varchar, 5), 25},
      {"character elements of text", arrayOf(TypeTag::Varchar), 1042},
   };
   for (const Case& c : refused) {
      SCOPED_TRACE(c.name);
      const std::string wire = Wire().words({1, 0, static_cast<int32_t>(c.elementOid), 1, 1}).element("x").bytes;
      EXPECT_EQ(errorOf([&] { readPG(c.arrayType, wire); }), std::make_pair(std::string("42804"), std::string("wrong element type")));
   }
}

// Each input passes the checks that come before the one it is meant for, so changing the order of
// the checks can change the error reported.
TEST_F(ArrayBinaryForms, MalformedInputIsRefusedWithTheFirstFailingCheck) {
   struct Case {
      const char* name;
      std::string wire;
      const char* state;
      const char* message;
   };
   const std::string one("\0\0\0\1", 4);
   // The sizes sit at the edges: two dimensions need 12 + 2 * 8 = 28 bytes but get 24, a lower
   // bound of 2147483647 with two elements ends at 2^31, and 65536 * 65536 is 2^32. A billion
   // elements need at least four bytes each for their counts, so the input's size refutes them
   // without reading the elements.
   const Case cases[] = {
      {"shorter than the header", Wire().words({1, 0}).bytes, "22P03", "invalid array representation"},
      {"negative dimensions", Wire().words({-1, 0, 23}).bytes, "22P03", "invalid number of dimensions: -1"},
      {"eleven dimensions", Wire().words({11, 0, 23}).bytes, "54000", "number of array dimensions (11) exceeds the maximum allowed (10)"},
      {"flags 2", Wire().words({1, 2, 23, 1, 1}).element(one).bytes, "22P03", "invalid array flags"},
      {"another element type", Wire().words({1, 0, 20, 1, 1}).element(one).bytes, "42804", "wrong element type"},
      {"no dimensions of another element type", Wire().words({0, 0, 21}).bytes, "42804", "wrong element type"},
      {"dimension list cut short", Wire().words({2, 0, 23, 1, 1, 1}).bytes, "22P03", "invalid array representation"},
      {"last position past 2^31 - 1", Wire().words({1, 0, 23, 2, 2147483647}).element(one).element(one).bytes, "22003", "integer out of range"},
      {"more than 2^32 - 1 elements", Wire().words({2, 0, 23, 65536, 1, 65536, 1}).bytes, "22P03", "invalid array"},
      {"count -2", Wire().words({1, 0, 23, 1, 1, -2}).bytes, "22P03", "invalid array entry length"},
      {"count beyond the input", Wire().words({1, 0, 23, 1, 1, 5}).raw("\0\0\0\1").bytes, "22P03", "invalid array representation"},
      {"one byte left over", Wire().words({1, 0, 23, 1, 1}).element(one).raw("x").bytes, "22P03", "invalid array representation"},
      {"fewer elements than the dimensions hold", Wire().words({1, 0, 23, 2, 1}).element(one).bytes, "22P03", "invalid array representation"},
      {"more elements promised than bytes could hold", Wire().words({1, 0, 23, 1000000000, 1}).element(one).bytes, "22P03",
       "invalid array representation"},
      // The element's own input decides about its bytes.
      {"a 3-byte integer element", Wire().words({1, 0, 23, 1, 1}).element("abc").bytes, "22P03", "incorrect binary data format"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The type asked for is always integer[], so OID 20 or 21 in the header is a mismatch, even
      // with no dimensions and hence no elements to misread.
      EXPECT_EQ(errorOf([&] { readPG(arrayOf(TypeTag::Integer), c.wire); }), std::make_pair(std::string(c.state), std::string(c.message)));
   }
   // A lone ff byte is not valid UTF-8, so the text input refuses it although the array around it
   // is well formed.
   const std::string badUtf8 = Wire().words({1, 0, 25, 1, 1}).element("\xff").bytes;
   EXPECT_EQ(errorOf([&] { readPG(arrayOf(TypeTag::Varchar), badUtf8); }).first, "22021");
   // An aclitem has no binary input.
   const std::string aclitem = Wire().words({1, 0, 1033, 1, 1}).element("xxxx").bytes;
   // The element type matches the array here, so the refusal comes from the missing element input
   // and not from the check of the header.
   EXPECT_EQ(errorOf([&] { readPG(arrayOf(TypeTag::AclItem), aclitem); }).first, "0A000");
   // A numeric element is read by the numeric's own input, which refuses a value shorter than its header.
   const std::string numeric = Wire().words({1, 0, 1700, 1, 1}).element("xxxx").bytes;
   EXPECT_EQ(errorOf([&] { readPG(arrayOf(TypeTag::Numeric), numeric); }).first, "22P03");
}

TEST_F(ArrayBinaryForms, AcceptedHeaderEdges) {
   // Flags 1 only announce NULL elements.
   const RuntimeString flagged = readPG(arrayOf(TypeTag::Integer), Wire().words({1, 1, 23, 1, 1}).element(std::string("\0\0\0\7", 4)).bytes);
   // The expected bitmap is zero: whether an element is NULL follows from its count, not from the
   // header flag.
   EXPECT_EQ(bytesOf(flagged), fixedArray<int32_t>({7}));
   // No dimensions give the empty array, whatever follows, as long as the element type is right.
   EXPECT_TRUE(ArrayRuntime::isEmpty(readPG(arrayOf(TypeTag::Integer), Wire().words({0, 0, 23}).bytes)));
   // Succeeds for another element type as well, since no element has to be read.
   EXPECT_TRUE(ArrayRuntime::isEmpty(readPG(arrayOf(TypeTag::Numeric), Wire().words({0, 0, 1700}).bytes)));
   // A dimension of length 0 ends nowhere, so its lower bound may be the largest one.
   const RuntimeString empty = readPG(arrayOf(TypeTag::Integer), Wire().words({1, 0, 23, 0, 2147483647}).bytes);
   // The empty dimension keeps its lower bound, so the result is a 12-byte array and not the value
   // without dimensions.
   EXPECT_EQ(bytesOf(empty), fixedArray<int32_t>({}, 2147483647));
   // The last position is 2147483647 + 1 - 1, which still fits. One more element is the out of
   // range case of the malformed inputs.
   const RuntimeString last = readPG(arrayOf(TypeTag::Integer), Wire().words({1, 0, 23, 1, 2147483647}).element(std::string("\0\0\0\7", 4)).bytes);
   EXPECT_EQ(bytesOf(last), fixedArray<int32_t>({7}, 2147483647));
}

TEST_F(ArrayBinaryForms, NullElementsLeaveZeroSlotsOrRepeatTheEndOffset) {
   const std::string nullCount = "\xff\xff\xff\xff";
   const std::string integers = Wire().words({1, 1, 23, 3, 1}).element(std::string("\0\0\0\5", 4)).raw(nullCount).element(std::string("\0\0\0\6", 4)).bytes;
   const RuntimeString fixed = readPG(arrayOf(TypeTag::Integer), integers);
   // The NULL keeps a zeroed slot so that the third element stays at its fixed place. The bitmap
   // bit tells this zero from a real 0.
   EXPECT_EQ(bytesOf(fixed), fixedArray<int32_t>({5, 0, 6}, 1, 0x02));
   // The writer sends flags 0 even with NULL elements.
   std::string expected = integers;
   // Byte 7 is the low byte of the big-endian flags word, which takes bytes 4 to 7.
   expected[7] = 0;
   EXPECT_EQ(writePG(arrayOf(TypeTag::Integer), fixed).text, expected);

   const std::string longText(30, 'z');
   const std::string texts = Wire().words({1, 1, 25, 4, 1}).element("ab").raw(nullCount).element(longText).element("").bytes;
   const RuntimeString array = readPG(arrayOf(TypeTag::Varchar), texts);
   // Header 12, four slots 16, one bitmap byte: elements from 29.
   std::string layout = fixedArray<uint32_t>({31, 31, 61, 61}, 1, 0x02) + "ab" + longText;
   // "ab" ends at 29 + 2 = 31 and the NULL repeats 31. The 30 bytes of the long text end at 61,
   // and the empty text repeats 61. NULL and empty look the same in the slots, so only the bitmap
   // tells them apart.
   EXPECT_EQ(bytesOf(array), layout);
   for (int subscript : {1, 3, 4}) {
      // Starts with a value that fits none of the elements, so a length that isn't set is noticed,
      // above all for the empty text, where it must become 0.
      uint32_t length = 99;
      const auto* bytes = static_cast<const char*>(ArrayRuntime::accessArray(array, 4, 1, &subscript, &length));
      // An empty text has an address and length 0. A null pointer is kept for NULL elements, as
      // the access to the second one below shows.
      ASSERT_NE(bytes, nullptr) << subscript;
      EXPECT_EQ(std::string(bytes, length), subscript == 1 ? "ab" : subscript == 3 ? longText : "");
   }
   const int second = 2;
   EXPECT_EQ(ArrayRuntime::accessArray(array, 4, 1, &second, nullptr), nullptr);
   expected = texts;
   expected[7] = 0;
   EXPECT_EQ(writePG(arrayOf(TypeTag::Varchar), array).text, expected);
}

TEST_F(ArrayBinaryForms, AFailingElementGivesTheMemoryTakenForTheArrayBack) {
   struct Case {
      TypeTag element;
      int64_t oid;
      std::string good, bad;
      const char* state;
   };
   // One case fills variable-size values and the other fixed slots, as each has its own way to
   // fail in the middle of the array.
   const Case cases[] = {
      {TypeTag::Varchar, 25, "x", "\xff", "22021"},
      {TypeTag::Integer, 23, std::string("\0\0\0\1", 4), "abc", "22P03"},
   };
   // Enough elements that the array's memory is a large block of the region, which goes back to the
   // system when it is freed, so that the region's usage shows whether it was.
   constexpr int64_t count = 70000;
   MemoryRegion& memory = allocator().getMemory();
   for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      Wire wire;
      wire.words({1, 0, c.oid, count, 1});
      // One element fewer than the count, so the bad one comes last, when the array's memory has
      // been taken and 69999 elements have been read.
      for (int64_t i = 0; i + 1 < count; ++i) wire.element(c.good);
      wire.element(c.bad);
      // Taken just before the read, so the comparison afterwards covers that one call.
      const uint64_t before = memory.currentUsage();
      EXPECT_EQ(errorOf([&] { readPG(arrayOf(c.element), wire.bytes); }).first, c.state);
      // An exact match is needed: anything the failed read still held would remain in the region's
      // usage.
      EXPECT_EQ(memory.currentUsage(), before);
   }
}

TEST_F(ArrayBinaryForms, TheWriterSendsShapesWithoutElements) {
   const std::string emptyArray = fixedArray<int32_t>({});
   // A dimension of length 0 is sent as such, with its lower bound. It isn't reduced to the header
   // without dimensions that the length-0 value gets below.
   EXPECT_EQ(writePG(arrayOf(TypeTag::Integer), kept(emptyArray)).text, Wire().words({1, 0, 23, 0, 1}).bytes);
   // The length-0 value has no dimensions at all.
   EXPECT_EQ(writePG(arrayOf(TypeTag::Varchar), RuntimeString()).text, Wire().words({0, 0, 25}).bytes);
   // Without elements no element output is needed.
   EXPECT_EQ(writePG(arrayOf(TypeTag::Numeric), kept(emptyArray)).text, Wire().words({1, 0, 1700, 0, 1}).bytes);
}

// The element output has to be looked up before the size is reserved, otherwise the receiver would
// be left with a message that is announced but never filled.
TEST_F(ArrayBinaryForms, AnElementTypeWithoutBinaryOutputIsRefusedBeforeAnythingIsReserved) {
   test::RecordingSink sink;
   const std::string array = fixedArray<int64_t>({1});
   EXPECT_EQ(errorOf([&] {
      ArrayRuntime::outputPGBinaryArray(allocator(), &test::RecordingSink::write, &sink, arrayOf(TypeTag::Unknown), kept(array));
   }).first, "0A000");
   EXPECT_TRUE(sink.reserved.empty());
}

TEST_F(ArrayBinaryForms, TheEngineFormIsCheckedAndSharedWithoutCopying) {
   const std::string integers = fixedArray<int32_t>({1, 2, 3});
   ASSERT_EQ(integers.size(), 25u);
   const Type intArray = arrayOf(TypeTag::Integer);
   const RuntimeString shared = ArrayRuntime::inputBinaryArrayRaw(allocator(), intArray, integers.data(), 25);
   // The raw input checks the bytes and then points at them, so the caller's buffer has to outlive
   // the result.
   EXPECT_EQ(shared.data(), integers.data());
   // The bit marks the value as temporary, so that it can be told from one whose bytes may be kept
   // as they are.
   EXPECT_TRUE(shared.words[1] & RuntimeString::temporaryBit);
   const RuntimeString given = kept(integers);
   const RuntimeString same = ArrayRuntime::inputBinaryArray(allocator(), intArray, given);
   // A value that already is a string comes back with both of its words unchanged, so neither its
   // bytes nor its kind of storage differ.
   EXPECT_EQ(same.words[0], given.words[0]);
   EXPECT_EQ(same.words[1], given.words[1]);
   // The empty array fits inline.
   const std::string empty = fixedArray<int32_t>({});
   EXPECT_TRUE(ArrayRuntime::isEmpty(ArrayRuntime::inputBinaryArrayRaw(allocator(), intArray, empty.data(), 12)));

   const std::string texts = ArrayRuntime::constructStringArray({"one", "two"});
   std::string falling = texts;
   // Two texts have their slots at 12 and 16, the bitmap byte at 20 and their values from 21. An
   // end offset of 20 in the first slot therefore lies before the first value byte.
   const uint32_t early = 20;
   std::memcpy(falling.data() + 12, &early, 4);
   struct Case {
      const char* name;
      Type arrayType;
      std::string bytes;
   };
   // The length has to match exactly, so both 24 and 26 bytes fail where 25 are right. Two
   // dimensions would need 4 + 2 * 8 = 20 bytes of header but find 12. For texts the end offset in
   // the last slot fixes the total length.
   const Case refused[] = {
      {"a byte short", intArray, integers.substr(0, 24)},
      {"a byte over", intArray, integers + "x"},
      {"shorter than the dimension count", intArray, std::string("\1\0\0", 3)},
      {"shorter than its dimensions", intArray, std::string("\2\0\0\0\1\0\0\0\0\0\0\0", 12)},
      {"texts past their last slot", arrayOf(TypeTag::Varchar), texts + "x"},
      {"texts short of their last slot", arrayOf(TypeTag::Varchar), texts.substr(0, texts.size() - 1)},
      {"end offsets that fall back", arrayOf(TypeTag::Varchar), falling},
   };
   for (const Case& c : refused) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(errorOf([&] { ArrayRuntime::inputBinaryArray(allocator(), c.arrayType, kept(c.bytes)); }),
         std::make_pair(std::string("22P03"), std::string("invalid array representation")));
   }
   // The same bytes without damage are accepted, so the text cases above fail because of their
   // change and not because of the type.
   EXPECT_EQ(bytesOf(ArrayRuntime::inputBinaryArray(allocator(), arrayOf(TypeTag::Varchar), kept(texts))), texts);

   test::RecordingSink sink;
   ArrayRuntime::outputBinaryArray(allocator(), &test::RecordingSink::write, &sink, intArray, kept(integers));
   EXPECT_EQ(sink.text, integers);
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{25});
   // The engine's form is sent as it lies in memory, so a single write is enough.
   EXPECT_EQ(sink.writes, 1u);
}

TEST_F(ArrayBinaryForms, TheLazyBinaryFormIsRefused) {
   const Type type = arrayOf(TypeTag::Integer);
   const std::string array = fixedArray<int32_t>({1});
   test::RecordingSink sink;
   const std::function<void()> calls[] = {
      [&] { ArrayRuntime::inputHiveBinaryArray(allocator(), type, kept(array)); },
      [&] { ArrayRuntime::inputHiveBinaryArrayRaw(allocator(), type, array.data(), static_cast<uint32_t>(array.size())); },
      [&] { ArrayRuntime::outputHiveBinaryArray(allocator(), &test::RecordingSink::write, &sink, type, kept(array)); },
   };
   // The raw input, the value input and the output must give the same error, although the array
   // itself is a valid one.
   for (const auto& call : calls)
      EXPECT_EQ(errorOf(call), std::make_pair(std::string("42883"), std::string("LazyBinaryColumnarSerDe does not recognize array data type")));
   EXPECT_TRUE(sink.reserved.empty());
}

TEST_F(ArrayBinaryForms, OnlyOneDimensionFromZeroWithoutNullsQualifiesAsAVector) {
   // Three 2-byte values from lower bound 0. The array takes 12 + 6 + 1 = 19 bytes.
   const std::string vector = fixedArray<int16_t>({4, 5, 6}, 0);
   const char* first = nullptr;
   const char* end = nullptr;
   ASSERT_TRUE(ArrayRuntime::qualifiesAsVector(vector.data(), static_cast<uint32_t>(vector.size()), 2, first, end));
   EXPECT_EQ(first, vector.data() + 12);
   // The end lies behind the last slot, at 12 + 3 * 2, and leaves out the bitmap byte at 18, so a
   // loop from first to end meets elements only.
   EXPECT_EQ(end, vector.data() + 18);
   const std::vector<uint8_t> twoDimensions = ArrayRuntime::constructArray({1, 2}, {0, 0}, {1, 2});
   // Each array breaks one condition: a lower bound of 1, a NULL in the third element (bit 0x04),
   // and a second dimension.
   const std::string refused[] = {
      fixedArray<int16_t>({4, 5, 6}, 1),
      fixedArray<int16_t>({4, 5, 6}, 0, 0x04),
      std::string(twoDimensions.begin(), twoDimensions.end()),
   };
   for (const std::string& array : refused)
      EXPECT_FALSE(ArrayRuntime::qualifiesAsVector(array.data(), static_cast<uint32_t>(array.size()), 2, first, end));
}

}
}
