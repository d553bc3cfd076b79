// Tests of the query-state layout: members at their kinds' natural alignment in declaration order, objects at
// their own alignment, and the refusal of a member id never declared.
#include "cts/codegen/layout/QueryStateLayout.hpp"

#include "ir/Type.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norda::codegen {
namespace {

TEST(QueryStateLayoutTest, MembersKeepTheirOffsetsAtTheirNaturalAlignment) {
   QueryStateLayout layout;
   auto flag = layout.declareMember("flag", ir::Type::Int1);
   auto count = layout.declareMember("count", ir::Type::Int64);
   auto small = layout.declareMember("small", ir::Type::Int16);
   auto object = layout.declareObject("object", 24, 16);
   auto pointer = layout.declareMember("pointer", ir::Type::Ptr);
   EXPECT_EQ(layout.getOffset(flag), 0u);
   EXPECT_EQ(layout.getOffset(count), 8u);
   EXPECT_EQ(layout.getOffset(small), 16u);
   EXPECT_EQ(layout.getOffset(object), 32u);
   EXPECT_EQ(layout.getOffset(pointer), 56u);
   EXPECT_EQ(layout.getKind(object), ir::Type::Void);
   EXPECT_EQ(layout.getKind(count), ir::Type::Int64);
   EXPECT_EQ(layout.getSize(), 64u);
   EXPECT_EQ(layout.getAlignment(), 16u);
}

TEST(QueryStateLayoutTest, AnUndeclaredMemberIsOutOfRange) {
   QueryStateLayout layout;
   EXPECT_THROW(layout.getOffset(0), std::out_of_range);
   auto only = layout.declareMember("only", ir::Type::Int32);
   EXPECT_NO_THROW(layout.getOffset(only));
   EXPECT_THROW(layout.getKind(only + 1), std::out_of_range);
}

}
}
