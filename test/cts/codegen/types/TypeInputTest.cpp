// Tests of the engine types of PostgreSQL type OIDs and of the PostgreSQL-binary input functions
// the type logic hands out: good values, bad lengths and the storage classes.
#include "rts/types/Type.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace norda::codegen {
namespace {

TEST(TypeInput, PostgresOidsBecomeNullableEngineTypes) {
   // An array type's tag is its element's tag plus one, and the array carries the element's
   // modifier.
   const auto arrayOf = [](TypeTag element, uint32_t modifier1 = 0) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true, modifier1); };
   const std::pair<uint32_t, Type> cases[] = {{16, Type(TypeTag::Bool, true)}, {17, Type(TypeTag::Bytea, true)},
      {18, Type(TypeTag::Char1, true)}, {20, Type(TypeTag::BigInt, true)}, {21, Type(TypeTag::SmallInt, true)},
      {22, Type(TypeTag::Int2Vector, true)}, {23, Type(TypeTag::Integer, true)}, {24, Type(TypeTag::RegProc, true)},
      {25, Type(TypeTag::Varchar, true)}, {26, Type(TypeTag::Oid, true)}, {30, Type(TypeTag::OidVector, true)},
      {114, Type(TypeTag::JSON, true)}, {700, Type(TypeTag::Double, true)}, {701, Type(TypeTag::Double, true)},
      {705, Type(TypeTag::Unknown, true)}, {1033, Type(TypeTag::AclItem, true)}, {1043, Type(TypeTag::Varchar, true)},
      {1082, Type(TypeTag::Date, true)}, {1083, Type(TypeTag::Time, true)}, {1114, Type(TypeTag::Timestamp, true)},
      {1184, Type(TypeTag::TimestampTZ, true)}, {1186, Type(TypeTag::Interval, true)}, {2202, Type(TypeTag::RegProcedure, true)},
      {2203, Type(TypeTag::RegOper, true)}, {2204, Type(TypeTag::RegOperator, true)}, {2205, Type(TypeTag::RegClass, true)},
      {2206, Type(TypeTag::RegType, true)}, {2278, Type(TypeTag::Void, true)}, {2950, Type(TypeTag::UUID, true)},
      {3734, Type(TypeTag::RegConfig, true)}, {3769, Type(TypeTag::RegDictionary, true)}, {5003, Type(TypeTag::Geography, true)},
      // 0 is the unknown type's array; the wire protocol's Parse reads it as a type left to the context.
      {0, arrayOf(TypeTag::Unknown)},
      {1034, arrayOf(TypeTag::AclItem)},
      // A numeric without a modifier has neither precision nor scale.
      {1700, Type(TypeTag::Numeric, true)},
      // Other identifiers below 10000 are unknown, carrying half the identifier.
      {1266, Type(TypeTag::Unknown, true, 633)}, {790, Type(TypeTag::Unknown, true, 395)}, {9999, Type(TypeTag::Unknown, true, 4999)},
      // From 10000 up a user-defined row type, even, or its array, odd; bit 31 marks a temporary type, of the
      // session's own catalog.
      {10000, Type(TypeTag::Struct, true, 0)}, {10004, Type(TypeTag::Struct, true, 2)}, {10005, arrayOf(TypeTag::Struct, 2)},
      {123456, Type(TypeTag::Struct, true, 56728)}, {0x80000000u | 10004, Type(TypeTag::Struct, true, Type::sessionUserTypeBit | 2)},
      {0x80000000u | 10005, arrayOf(TypeTag::Struct, Type::sessionUserTypeBit | 2)}};
   // The modifier 0 lies below 4, so the character and numeric types come out without length,
   // precision or scale. For user-defined types the number is (oid - 10000) / 2: 123456 gives
   // 56728.
   for (auto [oid, type] : cases) EXPECT_EQ(Type::interpretPGType(oid, 0), type) << oid;
   // A temporary type's identifier carries bit 31 back to clients, so it never equals a database type's.
   EXPECT_EQ(Type(TypeTag::Enum, true, Type::sessionUserTypeBit | 2).getPGType().oid, 0x80000000u | 10004);
   // The way back doubles the number and adds 10000: 2 gives 10004. An enum and a row type of the
   // same number share this identifier, and reading it yields a row type.
   EXPECT_EQ(Type(TypeTag::Struct, true, 2).getPGType().oid, 10004u);
   // The array of an enum takes the odd identifier after its element's, with the session bit kept:
   // 10000 + 2 * 2 + 1.
   EXPECT_EQ(Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Enum) + 1), true, Type::sessionUserTypeBit | 2).getPGType().oid, 0x80000000u | 10005);
   // The modifier of char(n) and varchar(n) is n + 4; below 4, and -1 for none, there is no length.
   EXPECT_EQ(Type::interpretPGType(1043, 24), Type(TypeTag::Varchar, true, 20));
   // Subtracting 4 from 2 would wrap around in an unsigned length, hence the check that small
   // modifiers give 0.
   EXPECT_EQ(Type::interpretPGType(1043, 2), Type(TypeTag::Varchar, true, 0));
   EXPECT_EQ(Type::interpretPGType(1042, 5), Type(TypeTag::Char, true, 1));
   // The boundary case: n + 4 with n = 0 reads as no length.
   EXPECT_EQ(Type::interpretPGType(1042, 4), Type(TypeTag::Char, true, 0));
   EXPECT_EQ(Type::interpretPGType(1043, -1), Type(TypeTag::Varchar, true, 0));
   // A numeric's modifier packs precision and scale after 4.
   EXPECT_EQ(Type::interpretPGType(1700, 12 * 65536 + 2 + 4), Type(TypeTag::Numeric, true, 12, 2));
   // After taking off 4, the upper 16 bits are the precision and the lower ones the scale: 14
   // leaves 10, so precision 0 and scale 10.
   EXPECT_EQ(Type::interpretPGType(1700, 14), Type(TypeTag::Numeric, true, 0, 10));
   EXPECT_EQ(Type::interpretPGType(1700, -1), Type(TypeTag::Numeric, true));
   // Modifiers count only where the type has them.
   EXPECT_EQ(Type::interpretPGType(23, 14), Type(TypeTag::Integer, true));
   // The array of numerics drops the modifier, unlike the arrays of char(n) and varchar(n).
   EXPECT_EQ(Type::interpretPGType(1231, 14), arrayOf(TypeTag::Numeric));
}

TEST(TypeInput, PostgresArrayOidsBecomeTheArraysOfTheirElementTypes) {
   // Element OID, its array's OID.
   const std::pair<uint32_t, uint32_t> cases[] = {{16, 1000}, {17, 1001}, {21, 1005}, {22, 1006}, {23, 1007},
      {24, 1008}, {25, 1009}, {30, 1013}, {1042, 1014}, {1043, 1015}, {20, 1016}, {700, 1021}, {701, 1022}, {26, 1028},
      {1114, 1115}, {1082, 1182}, {1083, 1183}, {1184, 1185}, {1186, 1187}, {114, 199}, {2202, 2207}, {2203, 2208},
      {2204, 2209}, {2205, 2210}, {2206, 2211}, {2950, 2951}, {3734, 3735}, {3769, 3770}, {5003, 5004}};
   // The array is compared with what reading the element's identifier gives, so both directions of
   // the pairing rest on the same tag rule.
   for (auto [element, array] : cases) {
      const Type type = Type::interpretPGType(array, 0);
      EXPECT_EQ(type, Type(static_cast<TypeTag>(Type::interpretPGType(element, 0).getTagCode() + 1), true)) << array;
      // An array is stored as one variable-length value, whatever the storage kind of its
      // elements.
      EXPECT_EQ(type.getBasicType(), BasicType::Varlen) << array;
      // The arrays read back as themselves, but float4[], which reads as double precision[], and
      // character varying[] without a length, which is text[].
      EXPECT_EQ(type.getPGType().oid, array == 1021 ? 1022u : array == 1015 ? 1009u : array) << array;
   }
   // The tags are written as numbers here, so these checks pin the codes themselves and would
   // notice a renumbering that the named tags hide.
   EXPECT_EQ(Type::interpretPGType(1231, 0), Type(static_cast<TypeTag>(9), true));
   // The arrays of char(n) and varchar(n) keep n from the modifier n + 4.
   EXPECT_EQ(Type::interpretPGType(1015, 14), Type(static_cast<TypeTag>(15), true, 10));
   // 7 - 4 = 3, the length of each element.
   EXPECT_EQ(Type::interpretPGType(1014, 7), Type(static_cast<TypeTag>(13), true, 3));
   EXPECT_EQ(Type::interpretPGType(1015, -1), Type(static_cast<TypeTag>(15), true, 0));
}

// The reverse mapping is not one to one: several engine types share an identifier, so a client may
// see a plainer type than the engine holds.
TEST(TypeInput, EngineTypesMapToThePostgresTypesClientsSee) {
   struct Case {
      // The type to convert is followed by the three expected fields. A modifier of -1 means none
      // and a size of -1 a variable length, while the unknown types report size 0.
      Type type;
      uint32_t oid;
      int32_t modifier;
      int16_t size;
   };
   const auto arrayOf = [](TypeTag element, uint32_t modifier1 = 0) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), false, modifier1); };
   // A numeric(10,2) packs to (10 << 16 | 2) + 4 = 655366. A single-character Char1 shows as
   // char(1), modifier 5, and a Clob as a varchar without a length.
   const Case cases[] = {{Type(TypeTag::Bool, false), 16, -1, 1}, {Type(TypeTag::SmallInt, true), 21, -1, 2},
      {Type(TypeTag::Integer, false), 23, -1, 4}, {Type(TypeTag::BigInt, false), 20, -1, 8},
      {Type(TypeTag::Double, false), 701, -1, 8}, {Type(TypeTag::Numeric, false, 10, 2), 1700, (10 << 16 | 2) + 4, 8},
      {Type(TypeTag::Varchar, false), 25, -1, -1}, {Type(TypeTag::Varchar, false, 10), 1043, 14, -1},
      {Type(TypeTag::Varchar, false, 20), 1043, 24, -1}, {Type(TypeTag::Char, false, 3), 1042, 7, -1},
      {Type(TypeTag::Char1, false), 1042, 5, -1}, {Type(TypeTag::Clob, false), 1043, -1, -1}, {Type(TypeTag::Bytea, false), 17, -1, -1},
      {Type(TypeTag::Date, false), 1082, -1, 4}, {Type(TypeTag::Time, false), 1083, -1, 8}, {Type(TypeTag::Timestamp, false), 1114, -1, 8},
      {Type(TypeTag::TimestampTZ, false), 1184, -1, 8}, {Type(TypeTag::Interval, false), 1186, -1, 16},
      {Type(TypeTag::Unknown, true), 705, -1, 0}, {arrayOf(TypeTag::Unknown), 0, -1, 0}, {Type(TypeTag::Void, false), 2278, -1, 0},
      {arrayOf(TypeTag::Void), 0, -1, -1}, {Type(TypeTag::Oid, false), 26, -1, 4}, {Type(TypeTag::RegClass, false), 2205, -1, 4},
      {Type(TypeTag::AclItem, false), 1033, -1, 16}, {Type(TypeTag::UUID, false), 2950, -1, 16},
      {Type(TypeTag::Int2Vector, false), 22, -1, -1}, {Type(TypeTag::OidVector, false), 30, -1, -1},
      {Type(TypeTag::Geography, false), 5003, -1, -1}, {Type(TypeTag::JSON, false), 114, -1, -1},
      // A user-defined type's number, doubled, from 10000: the enum or row type even, its array odd.
      {Type(TypeTag::Enum, false, 2), 10004, -1, 4}, {arrayOf(TypeTag::Enum, 2), 10005, -1, -1},
      {Type(TypeTag::Struct, false, 3), 10006, -1, -1}, {arrayOf(TypeTag::Struct, 3), 10007, -1, -1},
      // Arrays have a variable length; those of char(n) and varchar(n) keep n + 4.
      {arrayOf(TypeTag::Integer), 1007, -1, -1}, {arrayOf(TypeTag::Numeric), 1231, -1, -1}, {arrayOf(TypeTag::Char1), 1014, 5, -1},
      {arrayOf(TypeTag::Varchar, 10), 1015, 14, -1}, {arrayOf(TypeTag::Varchar), 1009, -1, -1}, {arrayOf(TypeTag::Char, 3), 1014, 7, -1},
      {arrayOf(TypeTag::Clob), 1015, -1, -1}, {arrayOf(TypeTag::Geography), 5004, -1, -1}, {arrayOf(TypeTag::TimestampTZ), 1185, -1, -1},
      // Tags from 70 up are no types.
      {Type(static_cast<TypeTag>(70), false), 0, -1, 0}, {Type(static_cast<TypeTag>(255), false), 0, -1, 0}};
   // The tag code goes into the failure message because the table's rows have no names of their
   // own.
   for (const Case& c : cases) {
      Type::PGType pg = c.type.getPGType();
      EXPECT_EQ(pg.oid, c.oid) << int(c.type.getTagCode());
      EXPECT_EQ(pg.modifier, c.modifier) << int(c.type.getTagCode());
      EXPECT_EQ(pg.size, c.size) << int(c.type.getTagCode());
   }
   // The types a client declares come back as themselves.
   for (uint32_t oid : {16u, 17u, 20u, 21u, 23u, 25u, 26u, 114u, 701u, 1082u, 1083u, 1114u, 1184u, 1186u, 2205u, 2278u, 2950u, 5003u})
      EXPECT_EQ(Type::interpretPGType(oid, 0).getPGType().oid, oid);
   // So do modifiers and user-defined identifiers.
   for (auto [oid, modifier] : {std::pair{1043u, 24}, {1042u, 7}, {1700u, (12 << 16 | 2) + 4}, {1015u, 14}, {10004u, -1}, {10007u, -1}}) {
      // Both directions run in one step, so an offset applied in only one of them would show: 14
      // is read as length 10 and must be written as 14 again.
      const Type::PGType pg = Type::interpretPGType(oid, modifier).getPGType();
      EXPECT_EQ(pg.oid, oid);
      // For the user-defined types -1 must come back, as their number travels in the identifier
      // and not in the modifier.
      EXPECT_EQ(pg.modifier, modifier) << oid;
   }
}

// The expected value is the raw 128-bit storage form, low word first, so that types of different
// widths fit in one table.
struct InputCase {
   TypeTag tag;
   std::string bytes;
   data128_t expected;
};

// Runs the type's PostgreSQL-binary input function on the bytes. Errors that the function raises
// pass through to the caller, which the tests of bad input rely on.
data128_t read(TypeTag tag, const std::string& bytes) {
   InputFunction input = TypeLogic::get(tag).getInputPGBinaryFunction();
   // A type without such a function has a null pointer here. The exception turns that into a
   // failed test instead of a call through null.
   if (!input) throw std::logic_error("no input function");
   // The string only views the bytes, so a caller that looks into a text result should keep its
   // bytes alive until then.
   return input(StringAllocator::detached(), Type(tag, true), RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

TEST(TypeInput, PostgresBinaryValuesAreReadInTheirStorageForm) {
   // The input is in network byte order, most significant byte first. Narrow integers are
   // zero-extended into the low word: the smallint -2 arrives as ff fe and is stored as 0xfffe,
   // not as a word of leading ones. The explicit lengths keep the zero bytes that would otherwise
   // end the literals.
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
   // The whole 128 bits are compared, so stray bits above the type's width would count as a
   // failure.
   for (const InputCase& c : cases) EXPECT_EQ(read(c.tag, c.bytes), c.expected) << static_cast<int>(c.tag);
   // Since the upper bits are zero, a reader must cut the word down to the type's width to get the
   // sign back.
   EXPECT_EQ(static_cast<int16_t>(read(TypeTag::SmallInt, std::string("\xff\xfe", 2)).low), -2);
   EXPECT_EQ(static_cast<int32_t>(read(TypeTag::Integer, std::string("\xff\xff\xff\xff", 4)).low), -1);
}

TEST(TypeInput, StringsAreTheirBytesAndMustBeUtf8) {
   // More than the twelve bytes that fit inline, so the result has to carry a pointer. The named
   // variable keeps the input alive while the result is read.
   std::string text = "a longer text than twelve bytes";
   data128_t value = read(TypeTag::Varchar, text);
   RuntimeString string;
   // The two words of the result are the two words of a string object, which makes it readable by
   // plain assignment.
   string.words[0] = value.low;
   string.words[1] = value.high;
   EXPECT_EQ(std::string(string.data(), string.length()), text);
   try {
      // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte, as those run from 0x80
      // to 0xbf.
      read(TypeTag::Varchar, std::string("\xc3\x28", 2));
      // Reached only if the read returned, so that accepted input cannot pass unnoticed.
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("22021"));
   }
}

TEST(TypeInput, AWrongLengthIsAnIncorrectBinaryFormat) {
   // Too short, too long and empty inputs each occur. Eight bytes would suit a bigint but not an
   // integer, and six fit neither of the two widths a double accepts, 4 and 8.
   const std::pair<TypeTag, std::string> cases[] = {{TypeTag::Bool, ""}, {TypeTag::Bool, "ab"},
      {TypeTag::SmallInt, "a"}, {TypeTag::Integer, "abc"}, {TypeTag::Integer, "abcdefgh"}, {TypeTag::BigInt, "abcd"},
      {TypeTag::Double, "abcdef"}};
   // Length errors have their own state, distinct from the one for malformed text above.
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
   // The classes are written as literal numbers, so a change of the numbering shows here. They are
   // not slot sizes: a bigint has class 6 but takes 8 bytes.
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Bool), 1);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::SmallInt), 2);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Integer), 4);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::BigInt), 6);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Double), 7);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Varchar), 8);
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Interval), 9);
   // Class 0 stands for no storage form, the same value an array view without an element type
   // reports.
   EXPECT_EQ(TypeLogic::getStorageClass(TypeTag::Unknown), 0);
   // Null is the answer for a type that cannot be read, so callers have to test the pointer before
   // calling.
   EXPECT_EQ(TypeLogic::get(TypeTag::Unknown).getInputPGBinaryFunction(), nullptr);
   // The two binary inputs are separate: an integer has the PostgreSQL one, as the tests above use
   // it, but not this one.
   EXPECT_EQ(TypeLogic::get(TypeTag::Integer).getInputBinaryFunction(), nullptr);
}

}
}
