// The verifier accepts well-formed IR (a diamond with a phi, a loop, values of unreachable blocks) and rejects
// hand-built faults of each kind with a message that names the step, the function, the block and the fault.
#include "IRTestSupport.hpp"

#include "ir/IRVerifier.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norda::codegen::ir::test {
namespace {

// The message of the verifier's error on the unit, or "valid".
std::string verdict(const IRContainer& unit) {
   try {
      // verify returns normally on valid IR and throws otherwise. Its second argument names the
      // step and comes back in the message, where the last test looks for it.
      verify(unit, "the test's generation");
   } catch (const RuntimeException& error) {
      // The error must carry SQL state XX000, the code for an internal error. EXPECT lets the
      // function go on, so the message is still returned for the caller's checks.
      EXPECT_EQ(toString(error.state), "XX000");
      return error.message.original();
   }
   return "valid";
}

TEST(IRVerifierTest, AcceptsBranchesPhisLoopsAndUnreachableBlocks) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   BlockId left = ir.createBlock("left", unit.function), right = ir.createBlock("right", unit.function);
   BlockId join = ir.createBlock("join", unit.function), loop = ir.createBlock("loop", unit.function);
   BlockId done = ir.createBlock("done", unit.function), dead = ir.createBlock("dead", unit.function);
   IRValue x = unit.argument(0), y = unit.argument(1);
   // The entry branches to left or right, both lead to join, and join leads into a loop that
   // repeats itself or ends in done.
   ir.condBr(ir.slt(x, y), left, right);
   ir.currentBlock = left;
   IRValue sum = ir.add(x, y);
   ir.br(join);
   ir.currentBlock = right;
   IRValue difference = ir.sub(x, y);
   ir.br(join);
   ir.currentBlock = join;
   // The phi is created with two open entries, which are then filled by position with a value and
   // the block it arrives from.
   IRValue merged = ir.phi(Type::Int64, 2);
   ir.setPhiIncoming(merged, 0, sum, left);
   ir.setPhiIncoming(merged, 1, difference, right);
   ir.br(loop);
   ir.currentBlock = loop;
   IRValue counter = ir.phi(Type::Int64, 2);
   // The counter's phi must exist before the addition that uses it, and the addition before it can
   // become the phi's second entry. That entry is valid since next is defined by the end of loop,
   // the block it arrives from.
   IRValue next = ir.add(counter, x);
   ir.setPhiIncoming(counter, 0, merged, join);
   ir.setPhiIncoming(counter, 1, next, loop);
   ir.condBr(ir.slt(next, y), loop, done);
   ir.currentBlock = done;
   // The only way into done is through loop, so the definition of next dominates this use.
   ir.ret(next);
   // A block no branch reaches may use what it likes of the function's values.
   ir.currentBlock = dead;
   // Sum and difference come from the two sides of the branch, so in a reachable block after join
   // this addition would be rejected.
   ir.ret(ir.add(sum, difference));
   EXPECT_EQ(verdict(ir), "valid");
}

// Each case builds IR with one fault, and the verifier must report it with the expected words. To
// add a case, keep everything else valid, or another fault may be reported first.
TEST(IRVerifierTest, RejectsEachFaultWithAMessageNamingIt) {
   struct Case {
      const char* name;
      // Builds the rest of the function "f" from its entry block, given its arguments x and y (i64) and w (i32).
      std::function<void(UnitBuilder&, IRValue x, IRValue y, IRValue w)> build;
      // A piece of text that must occur somewhere in the message; the common beginning is checked
      // separately.
      const char* fault;
   };
   const Case cases[] = {
      {"a block without a terminator", [](UnitBuilder& u, IRValue x, IRValue y, IRValue) { u.ir.add(x, y); },
         "block entry_0: the block does not end in a terminator but in '"},
      {"a terminator before the block's end",
         [](UnitBuilder& u, IRValue x, IRValue, IRValue) {
            // The first of the two returns is the fault, as it ends the block while another
            // instruction follows.
            u.ir.ret(x);
            u.ir.ret(x);
         },
         "block entry_0: 'ret int64 %x_0' ends the block before its last instruction"},
      {"an empty block",
         [](UnitBuilder& u, IRValue, IRValue, IRValue) {
            // The block is created and branched to but gets no instruction, so there is not even a
            // last one to inspect.
            BlockId empty = u.ir.createBlock("empty", u.function);
            u.ir.br(empty);
         },
         "block empty_1: the block is empty"},
      {"a branch into another function",
         [](UnitBuilder& u, IRValue, IRValue, IRValue) {
            IRFunction other = u.ir.defineFunction("g", Type::Void, {});
            BlockId foreign = u.ir.createBlock("foreign", other);
            u.ir.br(foreign);
            // The foreign block gets a proper end of its own, which leaves the branch across
            // functions as the only fault.
            u.ir.currentBlock = foreign;
            u.ir.retVoid();
         },
         "branches to a block outside the function"},
      {"a use in a block its definition does not dominate",
         [](UnitBuilder& u, IRValue x, IRValue y, IRValue) {
            BlockId left = u.ir.createBlock("left", u.function), right = u.ir.createBlock("right", u.function);
            u.ir.condBr(u.ir.slt(x, y), left, right);
            u.ir.currentBlock = left;
            IRValue sum = u.ir.add(x, y, "sum");
            u.ir.ret(sum);
            u.ir.currentBlock = right;
            // Coming from the entry, right is reached without passing left, so sum has no value
            // here. The numbers in the expected text count unnamed instructions too: the arguments
            // are 0 to 2, the comparison 3, the branch 4, sum 5, the return 6 and product 7. An
            // instruction added earlier would change them.
            u.ir.ret(u.ir.mul(sum, y, "product"));
         },
         "block right_2: 'int64 %product_7 = mul int64 %sum_5, int64 %y_1' uses 'int64 %sum_5 = add int64 %x_0, "
         "int64 %y_1' where its definition does not dominate the use"},
      {"a phi entry defined off its predecessor's path",
         [](UnitBuilder& u, IRValue x, IRValue y, IRValue) {
            BlockId left = u.ir.createBlock("left", u.function), right = u.ir.createBlock("right", u.function);
            BlockId join = u.ir.createBlock("join", u.function);
            u.ir.condBr(u.ir.slt(x, y), left, right);
            u.ir.currentBlock = left;
            IRValue sum = u.ir.add(x, y, "sum");
            u.ir.br(join);
            u.ir.currentBlock = right;
            u.ir.br(join);
            u.ir.currentBlock = join;
            IRValue merged = u.ir.phi(Type::Int64, 2, "merged");
            u.ir.setPhiIncoming(merged, 0, sum, left);
            // The entry for left is valid, as sum is computed there. The same value arriving from
            // right is the fault, because that path does not compute it.
            u.ir.setPhiIncoming(merged, 1, sum, right);
            u.ir.ret(merged);
         },
         "which is not defined on every path to its block"},
      {"a phi entry for a block that does not branch to it",
         [](UnitBuilder& u, IRValue x, IRValue, IRValue) {
            BlockId join = u.ir.createBlock("join", u.function), other = u.ir.createBlock("other", u.function);
            u.ir.br(join);
            u.ir.currentBlock = join;
            IRValue merged = u.ir.phi(Type::Int64, 1, "merged");
            // The argument x is defined everywhere and the number of entries matches the one
            // predecessor, so only the block named in the entry is wrong: other returns and does
            // not branch to join.
            u.ir.setPhiIncoming(merged, 0, x, other);
            u.ir.ret(merged);
            u.ir.currentBlock = other;
            u.ir.ret(x);
         },
         "has an entry for a block that does not branch here"},
      {"a value of another function",
         [](UnitBuilder& u, IRValue x, IRValue, IRValue) {
            std::vector<ParameterInfo> parameters = {{"z", Type::Int64, 1}};
            IRFunction other = u.ir.defineFunction("g", Type::Int64, parameters);
            BlockId body = u.ir.createBlock("body", other);
            BlockId entry = u.ir.currentBlock;
            // The block of g must be current when the argument is fetched, so that z belongs to g
            // and not to f.
            u.ir.currentBlock = body;
            IRValue z = u.ir.getArgument(0);
            u.ir.ret(z);
            // Switching back puts the addition into f, where it mixes an argument of its own with
            // one of g.
            u.ir.currentBlock = entry;
            u.ir.ret(u.ir.add(x, z, "mixed"));
         },
         "which is no value of this function's blocks"},
      {"a branch on a 64-bit value",
         [](UnitBuilder& u, IRValue x, IRValue, IRValue) {
            BlockId next = u.ir.createBlock("next", u.function);
            // Both targets are the same valid block, so the Int64 condition is the only thing to
            // reject.
            u.ir.condBr(x, next, next);
            u.ir.currentBlock = next;
            u.ir.ret(x);
         },
         "branches on a value that is not an i1"},
      {"an addition of two kinds",
         [](UnitBuilder& u, IRValue x, IRValue, IRValue w) { u.ir.ret(u.ir.add(x, w, "mixed")); },
         "'int64 %mixed_3 = add int64 %x_0, int32 %w_2' takes operands of two kinds"},
      {"a phi entry of another kind",
         [](UnitBuilder& u, IRValue x, IRValue, IRValue w) {
            BlockId join = u.ir.createBlock("join", u.function);
            u.ir.br(join);
            u.ir.currentBlock = join;
            IRValue merged = u.ir.phi(Type::Int64, 1, "merged");
            // The value w is an Int32 while the phi is an Int64. The function returns x and not
            // the phi, so the return itself is valid.
            u.ir.setPhiIncoming(merged, 0, w, u.entry);
            u.ir.ret(x);
         },
         "has an entry of another kind"},
      {"a result of another kind", [](UnitBuilder& u, IRValue, IRValue, IRValue w) { u.ir.ret(w); },
         "returns a value of another kind than the function's"},
      {"no result from a function with one", [](UnitBuilder& u, IRValue, IRValue, IRValue) { u.ir.retVoid(); },
         "returns nothing from a function with a result"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh unit for each case keeps faults apart and restarts the numbering that the expected
      // texts rely on. The parameter w is added to the usual two as the value of another kind.
      UnitBuilder unit({{"x", Type::Int64, 1}, {"y", Type::Int64, 1}, {"w", Type::Int32, 1}});
      c.build(unit, unit.argument(0), unit.argument(1), unit.argument(2));
      const std::string message = verdict(unit.ir);
      // Searching backwards from position 0 can match only at the start, so this tests the prefix.
      // It names f_1, so the fault must be reported in f even where a case also defines g.
      EXPECT_EQ(message.rfind("The IR after the test's generation is invalid: function f_1, ", 0), 0u) << message;
      EXPECT_NE(message.find(c.fault), std::string::npos) << message;
   }
}

}
}
