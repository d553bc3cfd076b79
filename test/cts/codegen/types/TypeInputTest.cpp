// Tests of the engine types of PostgreSQL type OIDs and of the PostgreSQL-binary input functions
// the type logic hands out: good values, bad lengths and the storage classes.
#include "cts/codegen/types/Type.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace norda::codegen {
namespace {

TEST(TypeInput, PostgresOidsBecomeNullableEngineTypes) {
   const std::pair<uint32_t, Type> cases[] = {{16, Type(TypeTag::Bool, true)}, {20, Type(TypeTag::BigInt, true)},
      {21, Type(TypeTag::SmallInt, true)}, {23, Type(TypeTag::Integer, true)}, {25, Type(TypeTag::Varchar, true)},
      {700, Type(TypeTag::Double, true)}, {701, Type(TypeTag::Double, true)}, {1043, Type(TypeTag::Varchar, true)},
      {1082, Type(TypeTag::Date, true)}, {114, Type(TypeTag::JSON, true)}, {2950, Type(TypeTag::UUID, true)}, {0, Type(TypeTag::Unknown, true)}, {1700, Type(TypeTag::Unknown, true)},
      {123456, Type(TypeTag::Unknown, true)}};
   for (auto [oid, type] : cases) EXPECT_EQ(Type::interpretPGType(oid, 0), type) << oid;
   // The modifier of char(n) and varchar(n) is n + 4.
   EXPECT_EQ(Type::interpretPGType(1043, 14), Type(TypeTag::Varchar, true, 10));
   EXPECT_EQ(Type::interpretPGType(1042, 5), Type(TypeTag::Char, true, 1));
   EXPECT_EQ(Type::interpretPGType(1043, -1), Type(TypeTag::Varchar, true, 0));
}

TEST(TypeInput, PostgresArrayOidsBecomeTheArraysOfTheirElementTypes) {
   // Element OID, its array's OID.
   const std::pair<uint32_t, uint32_t> cases[] = {{16, 1000}, {21, 1005}, {23, 1007}, {20, 1016}, {25, 1009}, {701, 1022},
      {700, 1021}, {1082, 1182}, {1043, 1015}, {1042, 1014}, {114, 199}, {2950, 2951}};
   for (auto [element, array] : cases) {
      const Type type = Type::interpretPGType(array, 0);
      EXPECT_EQ(type, Type(static_cast<TypeTag>(Type::interpretPGType(element, 0).getTagCode() + 1), true)) << array;
      EXPECT_EQ(type.getBasicType(), BasicType::Varlen) << array;
   }
   // The arrays clients see read back as themselves; float4[] reads as double precision[].
   for (uint32_t oid : {1000u, 1005u, 1007u, 1016u, 1009u, 1022u, 1182u, 199u, 2951u}) EXPECT_EQ(Type::interpretPGType(oid, 0).getPGType().oid, oid);
   EXPECT_EQ(Type::interpretPGType(1021, -1).getPGType().oid, 1022u);
   // The arrays of char(n) and varchar(n) keep n from the modifier n + 4.
   EXPECT_EQ(Type::interpretPGType(1015, 14), Type(static_cast<TypeTag>(15), true, 10));
   EXPECT_EQ(Type::interpretPGType(1014, 7), Type(static_cast<TypeTag>(13), true, 3));
   EXPECT_EQ(Type::interpretPGType(1015, -1), Type(static_cast<TypeTag>(15), true, 0));
   // Arrays of element types without an engine type stay unknown.
   EXPECT_EQ(Type::interpretPGType(1231, 0), Type(TypeTag::Unknown, true));
}

TEST(TypeInput, EngineTypesMapToThePostgresTypesClientsSee) {
   struct Case {
      Type type;
      uint32_t oid;
      int32_t modifier;
      int16_t size;
   };
   const Case cases[] = {{Type(TypeTag::Bool, false), 16, -1, 1}, {Type(TypeTag::SmallInt, true), 21, -1, 2},
      {Type(TypeTag::Integer, false), 23, -1, 4}, {Type(TypeTag::BigInt, false), 20, -1, 8},
      {Type(TypeTag::Double, false), 701, -1, 8}, {Type(TypeTag::Numeric, false, 10, 2), 1700, (10 << 16 | 2) + 4, 8},
      {Type(TypeTag::Varchar, false), 25, -1, -1}, {Type(TypeTag::Varchar, false, 10), 1043, 14, -1},
      {Type(TypeTag::Char, false, 3), 1042, 7, -1}, {Type(TypeTag::Char1, false), 1042, 5, -1}, {Type(TypeTag::Clob, false), 25, -1, -1},
      {Type(TypeTag::Date, false), 1082, -1, 4}, {Type(TypeTag::Timestamp, false), 1114, -1, 8},
      {Type(TypeTag::TimestampTZ, false), 1184, -1, 8}, {Type(TypeTag::Interval, false), 1186, -1, 16},
      {Type(TypeTag::Unknown, true), 705, -1, 0}, {Type(static_cast<TypeTag>(5), true), 1007, -1, -1},
      {Type(static_cast<TypeTag>(15), true, 10), 1015, -1, -1}, {Type(TypeTag::Void, false), 0, -1, 0}};
   for (const Case& c : cases) {
      Type::PGType pg = c.type.getPGType();
      EXPECT_EQ(pg.oid, c.oid) << int(c.type.getTagCode());
      EXPECT_EQ(pg.modifier, c.modifier) << int(c.type.getTagCode());
      EXPECT_EQ(pg.size, c.size) << int(c.type.getTagCode());
   }
   // The types a client declares come back as themselves.
   for (uint32_t oid : {16u, 20u, 21u, 23u, 25u, 701u, 1082u}) EXPECT_EQ(Type::interpretPGType(oid, 0).getPGType().oid, oid);
}

struct InputCase {
   TypeTag tag;
   std::string bytes;
   data128_t expected;
};

data128_t read(TypeTag tag, const std::string& bytes) {
   InputFunction input = TypeLogic::get(tag).getInputPGBinaryFunction();
   if (!input) throw std::logic_error("no input function");
   return input(nullptr, Type(tag, true), RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

TEST(TypeInput, PostgresBinaryValuesAreReadInTheirStorageForm) {
   const InputCase cases[] = {
      {TypeTag::Bool, std::string(1, '\1'), {1, 0}},
      {TypeTag::Bool, std::string(1, '\0'), {0, 0}},
      {TypeTag::SmallInt, std::string("\xff\xfe", 2), {0xfffe, 0}},
      {TypeTag::Integer, std::string("\x00\x00\x01\x02", 4), {0x102, 0}},
      {TypeTag::Integer, std::string("\xff\xff\xff\xff", 4), {0xffffffff, 0}},
      {TypeTag::BigInt, std::string("\x80\x00\x00\x00\x00\x00\x00\x01", 8), {0x8000000000000001, 0}},
      {TypeTag::Double, std::string("\x3f\xf8\x00\x00\x00\x00\x00\x00", 8), {std::bit_cast<uint64_t>(1.5), 0}},
      // A single-precision float is widened.
      {TypeTag::Double, std::string("\x3f\xc0\x00\x00", 4), {std::bit_cast<uint64_t>(1.5), 0}},
   };
   for (const InputCase& c : cases) EXPECT_EQ(read(c.tag, c.bytes), c.expected) << static_cast<int>(c.tag);
   EXPECT_EQ(static_cast<int16_t>(read(TypeTag::SmallInt, std::string("\xff\xfe", 2)).low), -2);
   EXPECT_EQ(static_cast<int32_t>(read(TypeTag::Integer, std::string("\xff\xff\xff\xff", 4)).low), -1);
}

TEST(TypeInput, StringsAreTheirBytesAndMustBeUtf8) {
   std::string text = "a longer text than twelve bytes";
   data128_t value = read(TypeTag::Varchar, text);
   RuntimeString string;
   string.words[0] = value.low;
   string.words[1] = value.high;
   EXPECT_EQ(std::string(string.data(), string.length()), text);
   try {
      read(TypeTag::Varchar, std::string("\xc3\x28", 2));
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("22021"));
   }
}

TEST(TypeInput, AWrongLengthIsAnIncorrectBinaryFormat) {
   const std::pair<TypeTag, std::string> cases[] = {{TypeTag::Bool, ""}, {TypeTag::Bool, "ab"},
      {TypeTag::SmallInt, "a"}, {TypeTag::Integer, "abc"}, {TypeTag::Integer, "abcdefgh"}, {TypeTag::BigInt, "abcd"},
      {TypeTag::Double, "abcdef"}};
   for (const auto& [tag, bytes] : cases) {
      try {
         read(tag, bytes);
         ADD_FAILURE() << "no error for " << static_cast<int>(tag) << " of " << bytes.size() << " bytes";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("22P03"));
         EXPECT_STREQ(error.message.original(), "incorrect binary data format");
      }
   }
}

TEST(TypeInput, StorageClassesAndTypesWithoutInput) {
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Bool), 1);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::SmallInt), 2);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Integer), 4);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::BigInt), 6);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Double), 7);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Varchar), 8);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Interval), 9);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Unknown), 0);
   EXPECT_EQ(TypeLogic::get(TypeTag::Unknown).getInputPGBinaryFunction(), nullptr);
   EXPECT_EQ(TypeLogic::get(TypeTag::Integer).getInputBinaryFunction(), nullptr);
}

}
}
