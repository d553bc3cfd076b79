// Tests of the common type of two types: merged modifiers of one tag, the wider number or string, the first
// string's kind, and none; and of the type two values compared for equality convert to.
#include "cts/codegen/types/TypeLogic.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace norda::codegen {
namespace {

TEST(CommonType, OfTwoTypesIsTheTypeBothConvertTo) {
   struct Case {
      Type a, b;
      std::optional<Type> common;
   };
   const Type integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false), real(TypeTag::Double, false);
   const Case cases[] = {
      {integer, Type(TypeTag::SmallInt, true), integer.withNullable(true)},
      {integer, bigint, bigint},
      {integer, real, real},
      {Type(TypeTag::Numeric, false, 5, 2), Type(TypeTag::Numeric, false, 4, 3), Type(TypeTag::Numeric, false, 6, 3)},
      // numeric keeps every integer digit within its precision limit.
      {Type(TypeTag::Numeric, false, 4, 2), integer, Type(TypeTag::Numeric, false, 12, 2)},
      {Type(TypeTag::Numeric, false, 4, 2), bigint, Type(TypeTag::Numeric, false, 18, 2)},
      {Type(TypeTag::Varchar, false, 3), Type(TypeTag::Varchar, false, 5), Type(TypeTag::Varchar, false, 5)},
      {Type(TypeTag::Varchar, false, 3), Type(TypeTag::Varchar, false), Type(TypeTag::Varchar, false)},
      // character(n) pads to its length on output: of two lengths neither is kept.
      {Type(TypeTag::Char, false, 2), Type(TypeTag::Char, false, 4), Type(TypeTag::Char, false)},
      {Type(TypeTag::Char, false, 4), Type(TypeTag::Char, true, 4), Type(TypeTag::Char, true, 4)},
      {Type(TypeTag::Date, false), Type(TypeTag::Timestamp, true), Type(TypeTag::Timestamp, true)},
      {Type(TypeTag::Timestamp, true), Type(TypeTag::TimestampTZ, false), Type(TypeTag::TimestampTZ, true)},
      // A date widens to a timestamp only; it meets a timestamp with time zone in no common type.
      {Type(TypeTag::Date, false), Type(TypeTag::TimestampTZ, false), std::nullopt},
      {integer, Type(TypeTag::Bool, false), std::nullopt},
      {integer, Type(TypeTag::Varchar, false), std::nullopt},
   };
   for (const Case& c : cases) {
      for (bool swapped : {false, true}) {
         Type common;
         bool found = swapped ? TypeLogic::findCommonType(c.b, c.a, common) : TypeLogic::findCommonType(c.a, c.b, common);
         ASSERT_EQ(found, c.common.has_value()) << static_cast<int>(c.a.getTagCode()) << " " << static_cast<int>(c.b.getTagCode());
         if (found) {
            EXPECT_EQ(common, *c.common) << static_cast<int>(c.a.getTagCode()) << " " << static_cast<int>(c.b.getTagCode());
         }
      }
   }
}

// Strings of two kinds take the first one's kind: character varying the larger length or none, character(n)
// the one length both have or none.
TEST(CommonType, OfTwoStringKindsIsTheFirstOnesKind) {
   struct Case {
      Type a, b, common;
   };
   const Case cases[] = {
      {Type(TypeTag::Char, false, 2), Type(TypeTag::Varchar, false, 5), Type(TypeTag::Char, false)},
      {Type(TypeTag::Char, false, 5), Type(TypeTag::Varchar, true, 5), Type(TypeTag::Char, true, 5)},
      {Type(TypeTag::Char, false, 1), Type(TypeTag::Char1, false), Type(TypeTag::Char, false, 1)},
      {Type(TypeTag::Varchar, false, 5), Type(TypeTag::Char, true, 2), Type(TypeTag::Varchar, true, 5)},
      {Type(TypeTag::Char, false, 3), Type(TypeTag::Varchar, false), Type(TypeTag::Char, false)},
      {Type(TypeTag::Varchar, false), Type(TypeTag::Char, false, 3), Type(TypeTag::Varchar, false)},
      {Type(TypeTag::Char, false, 3), Type(TypeTag::Clob, false), Type(TypeTag::Clob, false)},
   };
   for (const Case& c : cases) {
      Type common;
      ASSERT_TRUE(TypeLogic::findCommonType(c.a, c.b, common));
      EXPECT_EQ(common, c.common) << static_cast<int>(c.a.getTagCode()) << " " << static_cast<int>(c.b.getTagCode());
   }
}

// Against character(n) another string compares without its trailing blanks: the two meet in character(n)
// without a limit, on either side; other pairs meet in their common type.
TEST(ComparisonType, IsCharacterWhereOneOfTwoStringsIsCharacter) {
   struct Case {
      Type a, b;
      std::optional<Type> common;
   };
   const Type integer(TypeTag::Integer, false);
   const Case cases[] = {
      {Type(TypeTag::Char, false, 3), Type(TypeTag::Varchar, true, 5), Type(TypeTag::Char, true)},
      {Type(TypeTag::Char, false, 3), Type(TypeTag::Varchar, false), Type(TypeTag::Char, false)},
      {Type(TypeTag::Char, false, 3), Type(TypeTag::Clob, false), Type(TypeTag::Char, false)},
      {Type(TypeTag::Char, false, 3), Type(TypeTag::Char, false, 5), Type(TypeTag::Char, false)},
      {Type(TypeTag::Varchar, false, 3), Type(TypeTag::Varchar, false, 5), Type(TypeTag::Varchar, false, 5)},
      {integer, Type(TypeTag::BigInt, false), Type(TypeTag::BigInt, false)},
      {Type(TypeTag::Char, false, 3), integer, std::nullopt},
   };
   for (const Case& c : cases) {
      for (bool swapped : {false, true}) {
         Type common;
         bool found = swapped ? TypeLogic::findComparisonType(c.b, c.a, common) : TypeLogic::findComparisonType(c.a, c.b, common);
         ASSERT_EQ(found, c.common.has_value()) << static_cast<int>(c.a.getTagCode()) << " " << static_cast<int>(c.b.getTagCode());
         if (found) {
            EXPECT_EQ(common, *c.common) << static_cast<int>(c.a.getTagCode()) << " " << static_cast<int>(c.b.getTagCode());
         }
      }
   }
}

}
}
