// Tests of object identifiers as numbers: their decimal text with its range and the names that are
// refused, and their PostgreSQL binary form.
#include "rts/runtime/oid/OidRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda {
namespace {

// An output writer that appends to a string.
char* append(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   // A call with neither destination nor bytes is the reservation. It hands back the context
   // pointer merely as a non-null position, since nothing is ever written through it.
   if (!destination && !bytes) return static_cast<char*>(context);
   static_cast<std::string*>(context)->append(bytes, count);
   // The position stays where it was because the string tracks its own end; successive writes
   // still land in order.
   return destination;
}

// Gives each test its own session, whose string allocator the raw input functions take as their
// first argument.
class OidNumbers : public testing::Test {
   protected:
   // Passes the text by address and length and lets errors propagate, so callers wrap it in
   // sqlstateOf when they expect a refusal.
   uint32_t read(TypeTag tag, const std::string& text) {
      return OidRuntime::inputOidRaw(query.resources.stringAllocator, Type(tag, false), text.data(), static_cast<unsigned>(text.size()));
   }
   test::RoleSession query{{"postgres"}};
};

TEST_F(OidNumbers, DecimalTextGivesTheNumberForEveryType) {
   for (TypeTag tag : {TypeTag::Oid, TypeTag::RegClass, TypeTag::RegType, TypeTag::RegProc}) {
      EXPECT_EQ(read(tag, " 42 "), 42u);
      // 4294967295 is 2^32 - 1, the largest value 32 bits hold. One more must raise the range
      // error 22003 instead of wrapping round to 0.
      EXPECT_EQ(read(tag, "\t4294967295\n"), 4294967295u);
      EXPECT_EQ(test::sqlstateOf([&] { read(tag, "4294967296"); }), "22003");
   }
}

TEST_F(OidNumbers, NamesAreInvalidForOidAndNotResolvedForTheNameTypes) {
   // Signs are refused even before valid digits, and blanks may surround a number but not split
   // it, as "1 2" shows.
   for (const char* text : {"-1", "+1", "abc", "", "1 2"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(test::sqlstateOf([&] { read(TypeTag::Oid, text); }), "22P02");
      EXPECT_EQ(test::sqlstateOf([&] { read(TypeTag::RegOper, text); }), "22P02");
   }
   // A name for this type gives 0A000, feature not supported, which keeps it apart from the
   // malformed text above with 22P02.
   EXPECT_EQ(test::sqlstateOf([&] { read(TypeTag::RegClass, "pg_class"); }), "0A000");
}

TEST_F(OidNumbers, UnsignedIntegerTextTakesNoSign) {
   StringAllocator& allocator = query.resources.stringAllocator;
   const Type type(TypeTag::Oid, false);
   // The length 3 counts both blanks around the digit.
   EXPECT_EQ(NumericRuntime::inputUnsignedIntegerRaw(allocator, type, " 7 ", 3), 7u);
   EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::inputUnsignedIntegerRaw(allocator, type, "+7", 2); }), "22P02");
   // Minus zero would fit the range, so this shows that the sign itself is refused, not the value.
   EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::inputUnsignedIntegerRaw(allocator, type, "-0", 2); }), "22P02");
   // Eleven well-formed digits exceed 32 bits, so the error is about range and not about syntax.
   EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::inputUnsignedIntegerRaw(allocator, type, "99999999999", 11); }), "22003");
}

TEST_F(OidNumbers, TheBinaryFormIsABigEndianNumber) {
   const Type type(TypeTag::Oid, false);
   struct Case {
      std::string bytes;
      uint32_t value;
   };
   // The lengths are explicit because a zero byte would end a C string. Two bytes are read as a
   // signed number and widened: FF FE is -2, which becomes 0xFFFFFFFE.
   const Case cases[] = {{std::string("\x80\0\0\x01", 4), 0x80000001u}, {std::string("\xff\xfe", 2), 0xFFFFFFFEu}, {"\x05", 5}};
   for (const Case& c : cases)
      EXPECT_EQ(OidRuntime::inputPGBinaryOid(StringAllocator::detached(), type, RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))).low,
         c.value);
   // Three bytes match none of the widths accepted above.
   EXPECT_EQ(test::sqlstateOf([&] { OidRuntime::inputPGBinaryOid(StringAllocator::detached(), type, RuntimeString("123", 3)); }), "22P03");

   std::string binary, text;
   // The value has its top bit set, so a signed reading would show up in the text as -2147483647
   // instead of 2147483649.
   findValueOutput(TypeTag::Oid, ValueOutputFormat::PGBinary)(nullptr, &append, &binary, type, 0x80000001u);
   findValueOutput(TypeTag::Oid, ValueOutputFormat::Text)(nullptr, &append, &text, type, 0x80000001u);
   EXPECT_EQ(binary, std::string("\x80\0\0\x01", 4));
   EXPECT_EQ(text, "2147483649");
}

// Bytes and their length in PostgreSQL's form read as the string of them does; the engine's form is the number's
// little-endian bytes, as its writer writes them; the lazy-binary columnar form is refused both ways.
TEST_F(OidNumbers, TheBinaryFormsOfBytesCarryTheNumber) {
   const Type type(TypeTag::RegClass, false);
   StringAllocator& allocator = query.resources.stringAllocator;
   for (const std::string& bytes : {std::string("\x80\0\0\x01", 4), std::string("\xff\xfe", 2), std::string("\x05"), std::string("123", 3), std::string()}) {
      SCOPED_TRACE(bytes.size());
      const unsigned length = static_cast<unsigned>(bytes.size());
      // The state is empty when the read succeeds. Comparing states first makes both functions
      // agree on refused lengths too; the values are compared only where neither call throws.
      const std::string fromString = test::sqlstateOf([&] { OidRuntime::inputPGBinaryOid(StringAllocator::detached(), type, RuntimeString::view(bytes.data(), length)); });
      EXPECT_EQ(test::sqlstateOf([&] { OidRuntime::inputPGBinaryOidRaw(allocator, type, bytes.data(), length); }), fromString);
      if (fromString.empty()) {
         EXPECT_EQ(OidRuntime::inputPGBinaryOidRaw(allocator, type, bytes.data(), length),
                   OidRuntime::inputPGBinaryOid(StringAllocator::detached(), type, RuntimeString::view(bytes.data(), length)).low);
      }
   }
   // The values cover zero, a number of two significant bytes and two above the signed range. For
   // example, 1259 is 0x04EB and is written as EB 04 00 00.
   for (uint32_t oid : {0u, 1259u, 0x80000001u, 0xFFFFFFFFu}) {
      std::string binary;
      OidRuntime::outputBinaryOid(nullptr, &append, &binary, type, oid);
      // Has to stop the test on failure, since the lines below index the first byte and read four.
      ASSERT_EQ(binary.size(), 4u);
      EXPECT_EQ(binary[0], static_cast<char>(oid & 0xFF));
      EXPECT_EQ(OidRuntime::inputBinaryOidRaw(allocator, type, binary.data(), 4), oid);
      EXPECT_EQ(OidRuntime::inputBinaryOid(allocator, type, RuntimeString::view(binary.data(), 4)), oid);
   }
   // Two bytes are valid in PostgreSQL's form but not here, where the length must match the four
   // bytes written.
   test::expectRuntimeError([&] { OidRuntime::inputBinaryOidRaw(allocator, type, "\x01\x02", 2); }, "22P03", "invalid binary oid format");
   const std::string hive = "LazyBinaryColumnarSerDe does not recognize oid data type";
   test::expectRuntimeError([&] { OidRuntime::inputHiveBinaryOid(allocator, type, RuntimeString("\x01", 1)); }, "42883", hive);
   test::expectRuntimeError([&] { OidRuntime::inputHiveBinaryOidRaw(allocator, type, "\x01", 1); }, "42883", hive);
   // The writer is null, so the refusal must come before anything is reserved or written.
   test::expectRuntimeError([&] { OidRuntime::outputHiveBinaryOid(allocator, nullptr, nullptr, type, 7); }, "42883", hive);
}

TEST(OidPlaceholders, DatabasesAndSchemasByNameAreOneUnlessTheNameIsEmpty) {
   // The views below point into this string, so it must outlive the lookups.
   const std::string longName = "a database name longer than twelve bytes";
   using NameLookup = uint32_t (*)(RuntimeString);
   // Both lookups share one signature, so a single loop holds them to the same results.
   for (NameLookup lookup : {&OidRuntime::getDatabaseByName, &OidRuntime::getSchemaByName}) {
      EXPECT_EQ(lookup(RuntimeString()), 0u);
      EXPECT_EQ(lookup(RuntimeString("x", 1)), 1u);
      EXPECT_EQ(lookup(RuntimeString::view(longName.data(), static_cast<uint32_t>(longName.size()))), 1u);
   }
}

}
}
