// Tests of generated functions: their names, the layout of their cold blocks, error exits that release held
// locks, nesting, once-per-function values, and calls of finished functions within and across containers, also
// after the callee's module was released.
#include "cts/codegen/builder/FunctionHelper.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

const ir::Type i64(ir::Type::Int64);
const ir::Type ptr64 = ir::Type(ir::Type::Int64).pointerTo();

std::vector<std::string> layout(const ir::IRCodegen& builder, ir::IRFunction function) {
   std::vector<std::string> names;
   // Follows the chain of blocks, which is their order in the function and not the order of their
   // creation. Block id 0 ends it.
   for (ir::BlockId b = builder.function(function).firstBlock; b != 0; b = builder.block(b).next)
      names.push_back(builder.block(b).name);
   return names;
}

// Runs a compiled function of the container on a VM thread.
template <class R, class... Arguments>
R run(CodeContainer& container, ir::IRFunction function, Arguments... arguments) {
   std::vector<uint8_t> packed = test::packArguments(arguments...);
   // Room for a result of up to 16 bytes, zeroed beforehand. The slot is read back as R only after
   // the thread has finished, and an error raised by the function leaves through the call before
   // that.
   alignas(16) uint8_t result[16] = {};
   test::runOnVMThread([&] { runVMLambda(Lambda(container.getFunction(function)), result, packed.data()); });
   return test::slotValue<R>(result);
}

void compile(CodeContainer& container) {
   // Must come after all functions of the container are finished and before the first of them is
   // run.
   container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
}

TEST(FunctionHelperTest, FunctionsAreNamedAfterTheirContainer) {
   CodeContainer first, second;
   // Ids count up by one per container, so this holds only while nothing else creates a container
   // between the two.
   EXPECT_EQ(second.getId(), first.getId() + 1);
   CodeGen codegen(second);
   FunctionHelper helper(codegen, "initPartition_t", ir::Type(), {});
   ir::IRFunction id = helper.finish();
   std::string expected = "_" + std::to_string(second.getId()) + "_initPartition_t";
   EXPECT_EQ(getGeneratedFunctionName(second, "initPartition_t"), expected);
   // The module appends the function's own id to the readable name, which keeps two functions of
   // the same base name in one container apart.
   EXPECT_EQ(second.getModule().function(id).name, expected + "_" + std::to_string(static_cast<uint32_t>(id)));
}

TEST(FunctionHelperTest, ColdBlocksGoLastInTheirOrder) {
   struct Case {
      bool lock, unreachable, div0, overflow, canceled;
      std::vector<std::string> layout;
   };
   // In the last case "div0" appears twice: the first was requested while a lock was held and has
   // to release it, the second was requested afterwards and does not. Both follow "return", in the
   // order of the requests.
   const Case cases[] = {
      {false, false, false, false, false, {"body", "return"}},
      {false, false, true, true, true, {"body", "return", "div0", "overflow", "canceled"}},
      {false, false, false, false, true, {"body", "return", "canceled"}},
      {true, true, true, false, false, {"body", "return", "div0", "unreachable", "div0"}},
   };
   // Blocks keep their names only while the IR is logged.
   algebra::test::ScopedSetting<bool> names(logIR, true);
   for (const Case& c : cases) {
      CodeContainer container;
      CodeGen codegen(container);
      // Filled in by the helper's constructor through the pointer in the parameter list, so it has
      // no usable value before that.
      values::RawValue word;
      const FunctionArgument parameters[] = {{ptr64, "word", &word}};
      FunctionHelper helper(codegen, "f", ir::Type(), parameters);
      // Requested before any cold block. The layout expects it right behind the body.
      helper.getReturnBlock(0);
      if (c.lock) {
         helper.pushHeldLock(word, {&codegen, codegen.getIRBuilder().constInt64(0)});
         helper.getDiv0Block();
         // Each push needs its pop, or the blocks requested below would still count as being under
         // the lock.
         helper.popHeldLock();
      }
      if (c.unreachable) helper.getUnreachableBlock();
      if (c.div0) helper.getDiv0Block();
      if (c.overflow) helper.getOverflowBlock();
      if (c.canceled) helper.getCanceledBlock();
      ir::IRFunction id = helper.finish();
      EXPECT_EQ(layout(container.getModule(), id), c.layout);
   }
}

// Two nested locks: the inner nesting's "div0" releases both, outer first, before raising 22012.
TEST(FunctionHelperTest, ErrorExitsReleaseTheHeldLocks) {
   CodeContainer container;
   CodeGen codegen(container);
   ir::IRCodegen& builder = container.getModule();
   values::RawValue outer, inner, divisor;
   const FunctionArgument parameters[] = {{ptr64, "outer", &outer}, {ptr64, "inner", &inner}, {i64, "divisor", &divisor}};
   FunctionHelper helper(codegen, "divide", i64, parameters);
   values::BasicBlock unlocked = helper.getDiv0Block();
   // Within one nesting the block is shared: a second request gives the same block, not a copy.
   EXPECT_EQ(helper.getDiv0Block().getId(), unlocked.getId());
   // The constants 1 and 2 are what a release stores into the lock words, which makes each release
   // recognisable after the run.
   helper.pushHeldLock(outer, {&codegen, builder.constInt64(1)});
   values::BasicBlock outerBlock = helper.getDiv0Block();
   helper.pushHeldLock(inner, {&codegen, builder.constInt64(2)});
   values::BasicBlock innerBlock = helper.getDiv0Block();
   EXPECT_NE(innerBlock.getId(), outerBlock.getId());
   EXPECT_NE(outerBlock.getId(), unlocked.getId());
   values::BasicBlock divide(codegen, "divide");
   // A zero divisor jumps to the block requested under both locks, so that exit has to release the
   // two of them.
   builder.condBr(builder.isZero(divisor.value), innerBlock.getId(), divide.getId());
   codegen.setInsertBlock(divide.getId());
   // A pop only ends the nesting for code generated from here on. It emits no release, and the
   // error block already requested keeps its own.
   helper.popHeldLock();
   helper.popHeldLock();
   // With divisor 4 this returns 100 / 4 = 25. The division is reached only by a nonzero divisor.
   helper.createReturnBlock({&codegen, builder.sdiv(builder.constInt64(100), divisor.value)});
   GeneratedFunction function(helper);
   compile(container);

   // Neither constant of the locks is -1, so an untouched word can be told from a released one.
   int64_t outerWord = -1, innerWord = -1;
   EXPECT_EQ(run<int64_t>(container, function.id, &outerWord, &innerWord, int64_t{4}), 25);
   EXPECT_EQ(outerWord, -1);
   try {
      run<int64_t>(container, function.id, &outerWord, &innerWord, int64_t{0});
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("22012"));
   }
   // Both words carry the constants pushed with their locks, which shows that the error exit ran
   // both releases before raising.
   EXPECT_EQ(outerWord, 1);
   EXPECT_EQ(innerWord, 2);
}

TEST(FunctionHelperTest, NestedFunctionsRestoreTheOuterOne) {
   algebra::test::ScopedSetting<bool> names(logIR, true);
   CodeContainer container;
   CodeGen codegen(container);
   FunctionHelper outer(codegen, "outer", ir::Type(), {});
   values::BasicBlock more(codegen, "more");
   // Moves the outer function off its first block, so that the check below can tell the restored
   // position from a mere return to the start.
   codegen.setInsertBlock(more.getId());
   {
      FunctionHelper inner(codegen, "inner", ir::Type(), {});
      EXPECT_EQ(container.getCurrentHelper(), &inner);
      EXPECT_NE(codegen.getIRBuilder().block(codegen.getCurrentBlock()).function, outer.getFunctionId());
      // The inner function is never finished explicitly. Leaving the scope has to be enough to
      // hand the container and the insertion point back to the outer one.
      inner.getReturnBlock(0);
   }
   EXPECT_EQ(container.getCurrentHelper(), &outer);
   EXPECT_EQ(codegen.getCurrentBlock(), more.getId());
   outer.getReturnBlock(0);
   ir::IRFunction id = outer.finish();
   EXPECT_EQ(container.getCurrentHelper(), nullptr);
   // None of the inner function's blocks may appear here, although they were created while the
   // outer one was open.
   EXPECT_EQ(layout(container.getModule(), id), (std::vector<std::string>{"body", "more", "return"}));
}

// A value asked for deep in the body lands in the first block, ahead of its branch, once.
TEST(FunctionHelperTest, TopLevelValuesAreEmittedOnceInTheFirstBlock) {
   CodeContainer container;
   CodeGen codegen(container);
   ir::IRCodegen& builder = container.getModule();
   values::RawValue number;
   const FunctionArgument parameters[] = {{i64, "number", &number}};
   FunctionHelper helper(codegen, "twice", i64, parameters);
   ir::BlockId body = codegen.getCurrentBlock();
   values::BasicBlock deep(codegen, "deep");
   // Ends the first block before the value is requested, so the value has to be placed ahead of an
   // existing branch.
   builder.br(deep.getId());
   codegen.setInsertBlock(deep.getId());
   int computed = 0;
   auto compute = [&](CodeGen& cg) {
      ++computed;
      return values::RawValue{&cg, cg.getIRBuilder().add(number.value, number.value)};
   };
   // Both requests pass the tag with this same address, and together these identify the value that
   // is to be emitted once.
   const int key = 0;
   values::RawValue doubled = helper.evaluateTopLevelImpl(FunctionHelper::CacheEntryTag::ThreadStateContainer, &key, compute);
   // Taken after the first request, to prove that the second adds no instruction.
   size_t instructions = builder.block(body).instructions.size();
   values::RawValue again = helper.evaluateTopLevelImpl(FunctionHelper::CacheEntryTag::ThreadStateContainer, &key, compute);
   EXPECT_EQ(again.value, doubled.value);
   EXPECT_EQ(computed, 1);
   EXPECT_EQ(builder.block(body).instructions.size(), instructions);
   EXPECT_EQ(codegen.getCurrentBlock(), deep.getId());
   // The branch must still be last in the block; the addition went in before it and so is
   // available wherever the branch leads.
   EXPECT_TRUE(builder.record(builder.block(body).instructions.back()).isTerminator());
   builder.ret(doubled.value);
   GeneratedFunction function(helper);
   compile(container);
   EXPECT_EQ(run<int64_t>(container, function.id, int64_t{21}), 42);
}

// A declared function is called before its body exists; a finished function of a compiled container is called
// from another container through its compiled entry.
TEST(FunctionHelperTest, CallsWithinAndAcrossContainers) {
   CodeContainer callee;
   CodeGen calleeGen(callee);
   values::RawValue number;
   const FunctionArgument parameters[] = {{i64, "number", &number}};
   // Fixes the name and signature and provides an id to call, while the body follows only further
   // down.
   FunctionDeclaration increment(callee, "increment", i64, parameters);
   GeneratedFunction twiceIncremented;
   {
      FunctionHelper helper(calleeGen, "twiceIncremented", i64, parameters);
      const values::RawValue once[] = {number};
      // The result of the first call is the argument of the second, so an input of 5 goes through
      // 6 to 7.
      const values::RawValue onceMore[] = {increment.call(calleeGen, once)};
      helper.createReturnBlock(increment.call(calleeGen, onceMore));
      // Stores the finished function in a variable that outlives the helper, so that it can be
      // called after this scope has closed.
      twiceIncremented.finishFrom(helper);
   }
   ir::Type pointee;
   values::RawValue declared;
   const FunctionHelper::ParameterBinding bindings[] = {{&declared, &pointee}};
   FunctionHelper body(calleeGen, increment, bindings);
   // The parameter is a plain integer and has no pointee, so the binding reports the empty type.
   EXPECT_EQ(pointee, ir::Type());
   body.createReturnBlock({&calleeGen, callee.getModule().add(declared.value, callee.getModule().constInt64(1))});
   GeneratedFunction incrementFunction(body);
   // The body must land in the function declared earlier, since the calls emitted above already
   // refer to that id.
   EXPECT_EQ(incrementFunction.id, increment.id);
   compile(callee);
   EXPECT_EQ(run<int64_t>(callee, twiceIncremented.id, int64_t{5}), 7);

   CodeContainer caller;
   CodeGen callerGen(caller);
   FunctionHelper helper(callerGen, "callOther", i64, parameters);
   const values::RawValue arguments[] = {number};
   // The callee belongs to another container that is already compiled, which this call relies on:
   // the caller's own module holds no body for it.
   helper.createReturnBlock(twiceIncremented.call(callerGen, arguments));
   GeneratedFunction callOther(helper);
   compile(caller);
   EXPECT_EQ(run<int64_t>(caller, callOther.id, int64_t{40}), 42);
   // A default-constructed function has no container to look in and resolves to null.
   EXPECT_EQ(GeneratedFunction().resolve(), nullptr);
}

// A table's code releases its IR once compiled: its functions stay callable, also from code compiled later.
TEST(FunctionHelperTest, AReleasedModuleKeepsItsCompiledFunctionsCallable) {
   CodeContainer callee;
   values::RawValue number;
   const FunctionArgument parameters[] = {{i64, "number", &number}};
   // Declared outside the scope below, because it is used long after the helper and the code
   // generator are gone.
   GeneratedFunction doubled;
   {
      CodeGen calleeGen(callee);
      FunctionHelper helper(calleeGen, "doubled", i64, parameters);
      helper.createReturnBlock({&calleeGen, callee.getModule().add(number.value, number.value)});
      doubled.finishFrom(helper);
   }
   compile(callee);
   // Only allowed after compiling, and with no code generator still working on the module, which
   // is why the one above lives in a scope of its own.
   callee.releaseModule();
   EXPECT_EQ(run<int64_t>(callee, doubled.id, int64_t{21}), 42);
   // The released module is gone for good: asking for it raises an internal error instead of
   // handing out an empty one.
   try {
      callee.getModule();
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("XX000"));
   }

   CodeContainer caller;
   CodeGen callerGen(caller);
   FunctionHelper helper(callerGen, "callReleased", i64, parameters);
   const values::RawValue arguments[] = {number};
   // Emitted after the release, so the call can draw only on what the container kept about the
   // function, not on its IR.
   helper.createReturnBlock(doubled.call(callerGen, arguments));
   GeneratedFunction callReleased(helper);
   compile(caller);
   // A negative operand also shows that the sign survives the passage between the two containers.
   EXPECT_EQ(run<int64_t>(caller, callReleased.id, int64_t{-4}), -8);
}

}
}
