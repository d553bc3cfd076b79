// Tests of the opcode of a prepared range test: every pair of bound kinds on every layout against the operator
// rows written out, and the no-bound opcode of every compression kind.
#include "rts/datablock/ScanRestrictionState.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using datablock::restrictionOpcode;
constexpr BoundKind None = BoundKind::None, Inclusive = BoundKind::Inclusive, Exclusive = BoundKind::Exclusive;

// Kinds 22 and 43 are among those tried because they get a different opcode when both bounds are
// None; with a bound present, the kind must not change the result.
TEST(RestrictionOpcodeTest, BoundsPickTheOperatorRowShiftedByTheLayout) {
   struct Case {
      BoundKind lower, upper;
      uint32_t base;
   };
   // The pair None, None is left out: its opcode depends on the kind and not on the layout, so
   // base + layout would not hold for it.
   const Case cases[] = {
      {Exclusive, None, RestrictionOpcode::Greater},      {Exclusive, Inclusive, RestrictionOpcode::LeftOpenRange},
      {Exclusive, Exclusive, RestrictionOpcode::OpenRange}, {Inclusive, None, RestrictionOpcode::GreaterEqual},
      {Inclusive, Inclusive, RestrictionOpcode::ClosedRange}, {Inclusive, Exclusive, RestrictionOpcode::RightOpenRange},
      {None, Inclusive, RestrictionOpcode::LessEqual},    {None, Exclusive, RestrictionOpcode::Less},
   };
   for (const Case& c : cases)
      for (uint32_t layout = 0; layout <= 6; ++layout)
         for (CompressionKind kind : {0u, 10u, 22u, 43u, 51u})
            EXPECT_EQ(restrictionOpcode(kind, layout, c.lower, c.upper), c.base + layout)
               << static_cast<int>(c.lower) << " " << static_cast<int>(c.upper) << " layout " << layout << " kind " << kind;
}

TEST(RestrictionOpcodeTest, EdgeCasesOfTheNumbering) {
   struct Case {
      CompressionKind kind;
      uint32_t layout;
      BoundKind lower, upper;
      uint32_t opcode;
   };
   // Literal numbers pin the numbering itself, which the symbolic bases above would follow if it
   // moved. GreaterEqual starts at 30, so layout 4 gives 34; OpenRange starts at 58, so layout 6
   // gives 64. Kind 43 gives 65 at layouts 0 and 5 alike.
   const Case cases[] = {
      {22, 0, None, None, 65}, {10, 0, None, None, 1},      {43, 0, None, None, 65},      {43, 5, None, None, 65},
      {23, 6, None, None, 65}, {0, 4, Inclusive, None, 34}, {1, 6, Exclusive, Exclusive, 64}, {9, 0, None, Exclusive, 9},
   };
   for (const Case& c : cases) EXPECT_EQ(restrictionOpcode(c.kind, c.layout, c.lower, c.upper), c.opcode) << c.kind;
   // The operator rows end below NotNull, JoinKeyFilter and FunctionFilter.
   uint32_t largest = 0;
   // Layout 6 is enough to find the maximum, since each opcode is its row's base plus the layout.
   for (BoundKind lower : {None, Inclusive, Exclusive})
      for (BoundKind upper : {None, Inclusive, Exclusive})
         if (lower != None || upper != None) largest = std::max(largest, restrictionOpcode(10, 6, lower, upper));
   EXPECT_EQ(largest, 64u);
   // If a row reached 65, a bounded test on layout 6 would share its opcode with NotNull.
   EXPECT_LT(largest, RestrictionOpcode::NotNull);
}

TEST(RestrictionOpcodeTest, OnlyTheNullableUncompressedKindsNeedATestWithoutBounds) {
   // A kind added below compressionKindCount is covered here at once and must give AllRows unless
   // it joins the list below.
   for (CompressionKind kind = 0; kind < compressionKindCount; ++kind) {
      const bool sentinel = kind == 22 || kind == 23 || kind == 43;
      for (uint32_t layout = 0; layout <= 6; ++layout)
         EXPECT_EQ(restrictionOpcode(kind, layout, None, None), sentinel ? RestrictionOpcode::NotNull : RestrictionOpcode::AllRows) << kind;
   }
}

}
}
