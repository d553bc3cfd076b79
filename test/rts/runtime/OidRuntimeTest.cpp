// Tests of object identifiers as numbers: their decimal text with its range and the names that are
// refused, and their PostgreSQL binary form.
#include "rts/runtime/OidRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/ValueOutputTable.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda {
namespace {

// An output writer that appends to a string.
char* append(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   static_cast<std::string*>(context)->append(bytes, count);
   return destination;
}

class OidNumbers : public testing::Test {
   protected:
   uint32_t read(TypeTag tag, const std::string& text) {
      return OidRuntime::inputOidRaw(query.resources.stringAllocator, Type(tag, false), text.data(), static_cast<unsigned>(text.size()));
   }
   test::RoleSession query{{"postgres"}};
};

TEST_F(OidNumbers, DecimalTextGivesTheNumberForEveryType) {
   for (TypeTag tag : {TypeTag::Oid, TypeTag::RegClass, TypeTag::RegType, TypeTag::RegProc}) {
      EXPECT_EQ(read(tag, " 42 "), 42u);
      EXPECT_EQ(read(tag, "\t4294967295\n"), 4294967295u);
      EXPECT_EQ(test::sqlstateOf([&] { read(tag, "4294967296"); }), "22003");
   }
}

TEST_F(OidNumbers, NamesAreInvalidForOidAndNotResolvedForTheNameTypes) {
   for (const char* text : {"-1", "+1", "abc", "", "1 2"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(test::sqlstateOf([&] { read(TypeTag::Oid, text); }), "22P02");
      EXPECT_EQ(test::sqlstateOf([&] { read(TypeTag::RegOper, text); }), "22P02");
   }
   EXPECT_EQ(test::sqlstateOf([&] { read(TypeTag::RegClass, "pg_class"); }), "0A000");
}

TEST_F(OidNumbers, UnsignedIntegerTextTakesNoSign) {
   StringAllocator& allocator = query.resources.stringAllocator;
   const Type type(TypeTag::Oid, false);
   EXPECT_EQ(NumericRuntime::inputUnsignedIntegerRaw(allocator, type, " 7 ", 3), 7u);
   EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::inputUnsignedIntegerRaw(allocator, type, "+7", 2); }), "22P02");
   EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::inputUnsignedIntegerRaw(allocator, type, "-0", 2); }), "22P02");
   EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::inputUnsignedIntegerRaw(allocator, type, "99999999999", 11); }), "22003");
}

TEST_F(OidNumbers, TheBinaryFormIsABigEndianNumber) {
   const Type type(TypeTag::Oid, false);
   struct Case {
      std::string bytes;
      uint32_t value;
   };
   const Case cases[] = {{std::string("\x80\0\0\x01", 4), 0x80000001u}, {std::string("\xff\xfe", 2), 0xFFFFFFFEu}, {"\x05", 5}};
   for (const Case& c : cases)
      EXPECT_EQ(OidRuntime::inputPGBinaryOid(nullptr, type, RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))).low,
         c.value);
   EXPECT_EQ(test::sqlstateOf([&] { OidRuntime::inputPGBinaryOid(nullptr, type, RuntimeString("123", 3)); }), "22P03");

   std::string binary, text;
   findValueOutput(TypeTag::Oid, ValueOutputFormat::PGBinary)(nullptr, &append, &binary, type, 0x80000001u);
   findValueOutput(TypeTag::Oid, ValueOutputFormat::Text)(nullptr, &append, &text, type, 0x80000001u);
   EXPECT_EQ(binary, std::string("\x80\0\0\x01", 4));
   EXPECT_EQ(text, "2147483649");
}

}
}
