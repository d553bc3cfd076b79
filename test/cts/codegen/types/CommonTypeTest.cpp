// Tests of the common type of two types: merged modifiers of one tag, the wider number or string, and none.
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
      {Type(TypeTag::Char, false, 2), Type(TypeTag::Varchar, false, 5), Type(TypeTag::Varchar, false, 5)},
      {Type(TypeTag::Char, false, 2), Type(TypeTag::Char, false, 4), Type(TypeTag::Char, false, 4)},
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

}
}
