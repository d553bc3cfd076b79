// Tests of adjusting constants compared with values of another type: NULL, retyping and integer
// targets of every width.
#include "cts/codegen/types/TypeLogic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace norda::codegen {
namespace {

using Outcome = TypeLogic::AdjustOutcome;
using Direction = TypeLogic::ComparisonDirection;

// Checks how TypeLogic::adjustConstantForComparison rewrites a constant to the type of the value
// it is compared with, or settles the comparison outright. The constant is passed in and changed
// in place, so the tests look at both the returned outcome and the constant's bits and type
// afterwards. This helper puts the 64-bit pattern of an integer into the low word whatever type is
// given; the test of doubles fills that word itself.
TypeLogic::Constant integerConstant(int64_t value, Type type) {
   TypeLogic::Constant constant;
   constant.data.low = static_cast<uint64_t>(value);
   constant.type = type;
   return constant;
}

// The three calls share one constant, which the first has already retyped to the target. A
// comparison with NULL is never true, so with the last flag set the outcome becomes NeverHolds;
// with the fourth argument set instead, the NULL counts as an exact constant.
TEST(ConstantAdjustment, NullIsRetypedAndSettlesNothingButFilters) {
   const Type target(TypeTag::Integer, true);
   TypeLogic::Constant null{{}, true, Type(TypeTag::BigInt, true)};
   EXPECT_EQ(TypeLogic::adjustConstantForComparison(Direction::Less, null, target, false, false), Outcome::Null);
   EXPECT_EQ(null.type, target);
   EXPECT_EQ(TypeLogic::adjustConstantForComparison(Direction::Less, null, target, false, true), Outcome::NeverHolds);
   EXPECT_EQ(TypeLogic::adjustConstantForComparison(Direction::Equality, null, target, true, false), Outcome::Exact);
}

TEST(ConstantAdjustment, IntegerTargetsOfEveryWidth) {
   struct Case {
      const char* name;
      TypeTag target;
      int64_t value;
      Direction direction;
      Outcome outcome;
      uint64_t stored;
   };
   // A value outside the target's range settles an ordering by its side: every smallint is at most
   // 32767, so v < 40000 always holds and v > 40000 never does. Inside the range the bits are cut
   // to the target's width: -3 as a smallint is 65536 - 3 = 0xFFFD, with the higher bits zero.
   const Case cases[] = {
      {"in range", TypeTag::SmallInt, -3, Direction::Equality, Outcome::Exact, 0xFFFD},
      {"above smallint, less", TypeTag::SmallInt, 40000, Direction::Less, Outcome::AlwaysHolds, 0},
      {"above smallint, greater", TypeTag::SmallInt, 40000, Direction::Greater, Outcome::NeverHolds, 0},
      {"below integer, greater", TypeTag::Integer, -5000000000, Direction::Greater, Outcome::AlwaysHolds, 0},
      {"below integer, equality", TypeTag::Integer, -5000000000, Direction::Equality, Outcome::NeverHolds, 0},
      {"bigint", TypeTag::BigInt, -5000000000, Direction::Less, Outcome::Exact, static_cast<uint64_t>(-5000000000)},
   };
   for (const Case& c : cases) {
      // Scale 0 makes the stored integer the number itself.
      auto constant = integerConstant(c.value, Type(TypeTag::Numeric, false, 18, 0));
      EXPECT_EQ(TypeLogic::adjustConstantForComparison(c.direction, constant, Type(c.target, true), false, false), c.outcome) << c.name;
      if (c.outcome == Outcome::Exact) {
         EXPECT_EQ(constant.data.low, c.stored) << c.name;
         // The target is nullable, but the constant is not NULL, so its new type is not nullable.
         EXPECT_EQ(constant.type, Type(c.target, false)) << c.name;
      }
   }
}

TEST(ConstantAdjustment, DoublesAtTheEndsOfTheBigintRange) {
   struct Case {
      const char* name;
      double value;
      Direction direction;
      Outcome outcome;
   };
   // From 2^53 to 2^63 a double is what several bigints convert to (9223372036854775807 converts to 2^63), so no
   // one bigint stands for it; beyond 2^63 every bigint lies below it.
   const Case cases[] = {
      {"2^63, equality", 9223372036854775808.0, Direction::Equality, Outcome::Unchanged},
      {"2^63, less", 9223372036854775808.0, Direction::Less, Outcome::Unchanged},
      {"-2^63, equality", -9223372036854775808.0, Direction::Equality, Outcome::Unchanged},
      {"2^53, equality", 9007199254740992.0, Direction::Equality, Outcome::Unchanged},
      {"-2^53, greater", -9007199254740992.0, Direction::Greater, Outcome::Unchanged},
      {"2^53 - 1 is one bigint", 9007199254740991.0, Direction::Equality, Outcome::Exact},
      {"the double after 2^63, equality", 9223372036854777856.0, Direction::Equality, Outcome::NeverHolds},
      {"the double after 2^63, less", 9223372036854777856.0, Direction::Less, Outcome::AlwaysHolds},
      {"the double before -2^63, greater", -9223372036854777856.0, Direction::Greater, Outcome::AlwaysHolds},
      {"NaN, greater", std::nan(""), Direction::Greater, Outcome::NeverHolds},
   };
   // At 2^53 the bigint 9007199254740993 also converts to the same double, so replacing the
   // constant by one bigint would lose a match. NaN sorts above every number, so nothing is
   // greater than it.
   for (const Case& c : cases) {
      TypeLogic::Constant constant;
      // Copies the bits of the double; an assignment would convert the value to an integer
      // instead.
      std::memcpy(&constant.data.low, &c.value, sizeof(double));
      constant.type = Type(TypeTag::Double, false);
      EXPECT_EQ(TypeLogic::adjustConstantForComparison(c.direction, constant, Type(TypeTag::BigInt, false), false, false), c.outcome) << c.name;
      if (c.outcome == Outcome::Exact) {
         // The literal belongs to the single Exact row, 2^53 - 1; another such row would need an
         // expected value of its own.
         EXPECT_EQ(constant.data.low, uint64_t{9007199254740991}) << c.name;
      }
   }
}

TEST(ConstantAdjustment, OtherTargetsAreLeftAlone) {
   auto constant = integerConstant(1, Type(TypeTag::Integer, false));
   EXPECT_EQ(TypeLogic::adjustConstantForComparison(Direction::Equality, constant, Type(TypeTag::Double, false), false, false), Outcome::Unchanged);
   EXPECT_EQ(constant.type, Type(TypeTag::Integer, false));
   // With equal tags only the nullability differs, and the constant still takes on the target's
   // type.
   auto same = integerConstant(1, Type(TypeTag::Double, true));
   EXPECT_EQ(TypeLogic::adjustConstantForComparison(Direction::Equality, same, Type(TypeTag::Double, false), false, false), Outcome::Exact);
   EXPECT_EQ(same.type, Type(TypeTag::Double, false));
}

}
}
