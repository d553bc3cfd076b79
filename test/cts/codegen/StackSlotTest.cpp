// Tests of the stack slots of generated functions: reusable slots come back to their function's pool and are
// handed out again for the same element type, count and alignment only; other slots are always new.
#include "cts/codegen/builder/CodeGen.hpp"

#include "ir/IRCodegen.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace norda::codegen {
namespace {

TEST(StackSlotTest, AReleasedSlotIsHandedOutAgainForTheSameRequestOnly) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   ir::IRValue first;
   {
      CodeGen::StackSlot slot = codegen.acquireStackArray<int8_t*>(4, "values", 0);
      first = slot.get().value;
      // Held: a second request gets a slot of its own.
      CodeGen::StackSlot other = codegen.acquireStackArray<int8_t*>(4, "values", 0);
      EXPECT_NE(other.get().value, first);
   }
   EXPECT_EQ(codegen.acquireStackArray<int8_t*>(4, "again", 0).get().value, first);
   struct Request {
      ir::Type type;
      uint32_t count;
      uint8_t alignment;
   };
   const Request others[] = {{ir::Type(ir::Type::Ptr), 5, 0}, {ir::Type(ir::Type::Ptr), 4, 16}, {ir::Type(ir::Type::Int64), 4, 0}};
   for (const Request& request : others) {
      CodeGen::StackSlot slot = codegen.acquireStackSlot(request.type, request.count, "other", request.alignment, true);
      EXPECT_NE(slot.get().value, first) << request.count << " " << unsigned{request.alignment};
   }
   // Not reusable: never taken from the pool nor put into it.
   ir::IRValue single;
   {
      CodeGen::StackSlot slot = codegen.acquireStackSlot(ir::Type(ir::Type::Ptr), 4, "single", 0, false);
      single = slot.get().value;
      EXPECT_NE(single, first);
   }
   CodeGen::StackSlot a = codegen.acquireStackArray<int8_t*>(4, "a", 0);
   CodeGen::StackSlot b = codegen.acquireStackArray<int8_t*>(4, "b", 0);
   EXPECT_EQ(a.get().value, first);
   EXPECT_NE(b.get().value, single);
}

TEST(StackSlotTest, SlotsStayWithTheirFunctionAndAMovedHandleReturnsThemOnce) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   ir::IRValue inF = codegen.acquireStackArray<int8_t*>(2, "values", 0).get().value;
   ir::IRFunction g = unit.ir.defineFunction("g", ir::Type::Void, {});
   unit.ir.currentBlock = unit.ir.createBlock("entry", g);
   CodeGen::StackSlot inG = codegen.acquireStackArray<int8_t*>(2, "values", 0);
   EXPECT_NE(inG.get().value, inF);
   ir::IRValue gSlot = inG.get().value;
   {
      CodeGen::StackSlot moved = std::move(inG);
      EXPECT_EQ(moved.get().value, gSlot);
      EXPECT_EQ(inG.get().value, ir::IRValue::None);
   }
   EXPECT_EQ(codegen.acquireStackArray<int8_t*>(2, "values", 0).get().value, gSlot);
   // Only one of them came back.
   CodeGen::StackSlot first = codegen.acquireStackArray<int8_t*>(2, "values", 0);
   CodeGen::StackSlot second = codegen.acquireStackArray<int8_t*>(2, "values", 0);
   EXPECT_NE(second.get().value, first.get().value);
}

}
}
