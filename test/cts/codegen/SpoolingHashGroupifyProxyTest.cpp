// Tests of the spooling hash group-by's proxies: their signatures and class type, and generated code, in the VM and as
// machine code, that groups numbers through a generated merge function and reads the groups back through a generated
// consumer.
#include "cts/codegen/proxy/SpoolingHashGroupifyProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::SpoolingHashGroupify;
// Compares the proxies with expected signature rows and with the C++ class, then drives a whole
// group-by from generated code. One generated function initialises the object, stores the tuples
// and ends the input; a second reads the groups back, and a third resets and destroys the object.
// The merge and consume functions are generated in the same unit and reach the operator as lambda
// holders taken from the backend that compiled them. The unit is built once and run by two
// backends, each with its own query and object, and both must reach the same totals.
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(SpoolingHashGroupifyProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const char* object = "norda::SpoolingHashGroupify*";
   // A row pairs a proxy's object and binding with the expected result type, the parameter types
   // and the parameters' IR kinds. The operator's pointer comes first in every row, so generated
   // code passes the object explicitly.
   const test::ProxyRow rows[] = {
      {P::Creset::object(), P::Creset::binding(), "void", {object}, {{PTR, 0}}, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {object, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::CstoreInputTupleDone::object(), P::CstoreInputTupleDone::binding(), "void", {object, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {P::Cinitialize::object(), P::Cinitialize::binding(), "void", {object, "norda::QueryResources*", "int8*", "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {object}, {{PTR, 0}}},
      {P::CstartAcceptingData::object(), P::CstartAcceptingData::binding(), "void", {object}, {{PTR, 0}}, 1},
      {P::CfinishAcceptingData::object(), P::CfinishAcceptingData::binding(), "void", {object}, {{PTR, 0}}, 1},
      // The two trailing pointers are both void *.
      {P::CproduceSpooledResults::object(), P::CproduceSpooledResults::binding(), "void", {object, "int8*", "int8*", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   // Generated code stores through the result of this call, so it must be an IR pointer.
   EXPECT_EQ(P::CstoreInputTuple::resultKind, PTR);
}

TEST(SpoolingHashGroupifyProxyTest, TheClassTypeHasTheRunTimeSizeAndAlignment) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::SpoolingHashGroupify");
   // Taking the size from sizeof makes this fail when the class grows or shrinks and the proxy's
   // type doesn't follow.
   EXPECT_EQ(type.getSizeAndAlignment().size, sizeof(norda::SpoolingHashGroupify));
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   EXPECT_EQ(P::getType(), type);
}

// Generated code groups (key, count) tuples: the merge function adds the counts of equal keys, the consumer adds
// key * count into the query state. The budget is small enough that the groups spill.
TEST(SpoolingHashGroupifyProxyTest, GeneratedCodeGroupsThroughGeneratedCallbacks) {
   const ir::Type i64(ir::Type::Int64);
   // The unit's own function plays the part of feed. Later uses of unit.argument(i) mean the
   // arguments of whichever function is being built at that time, so each body is emitted directly
   // after its define call.
   ir::test::UnitBuilder unit{{{"object", PTR, 0}, {"resources", PTR, 0}, {"merge", PTR, 0}, {"count", I64, 1}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRCodegen& ir = unit.ir;
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The count behind a tuple's key.
   auto countOf = [&](ir::IRValue tuple) {
      ir::IRValue one = ir.constInt64(1);
      // The index counts in 64-bit units, so 1 gives the address 8 bytes behind the key.
      return ir.gep(i64, tuple, {&one, 1});
   };
   // Opens a new function and moves the insert position into its entry block. The function before
   // it must already have its return, since nothing more is added to it afterwards.
   auto define = [&](const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = ir.defineFunction(name, resultKind, parameters);
      ir.currentBlock = ir.createBlock("entry", function);
      return function;
   };
   // feed: initialise, then store keys i % 1000 for i below count.
   {
      // The 1000 groups need at least 1000 * 16 = 16000 bytes for their tuples alone, well over
      // the 4096 given here.
      P::Cinitialize::call(raw(unit.argument(0)), raw(unit.argument(1)), raw(unit.argument(2)), raw(ir.constInt64(4096)));
      P::CstartAcceptingData::call(raw(unit.argument(0)));
      ir::IRFunction function = ir.currentFunction();
      // The entry block is remembered before the branch because the phi below has to name it as a
      // predecessor.
      ir::BlockId entry = ir.currentBlock, loop = ir.createBlock("loop", function), done = ir.createBlock("done", function);
      ir.br(loop);
      codegen.setInsertBlock(loop);
      // The counter has two sources: 0 when coming from entry, and the incremented value when
      // coming round the loop. The condition is tested at the bottom, so the body runs once even
      // for a count of 0.
      ir::IRValue i = ir.phi(ir::Type::Int64, 2, "i");
      ir.setPhiIncoming(i, 0, ir.constInt64(0), entry);
      ir::IRValue key = ir.srem(i, ir.constInt64(1000));
      // A tuple takes 16 bytes, 8 for the key and 8 for the count. Both are written before
      // storeInputTupleDone is called. A count of 1 lets merged groups simply add up.
      ir::IRValue room = P::CstoreInputTuple::call(raw(unit.argument(0)), raw(ir.constInt32(16))).value;
      ir.store(i64, room, key, {});
      ir.store(i64, countOf(room), ir.constInt64(1), {});
      // Equal keys must get equal hashes, otherwise their tuples could miss each other and leave
      // two groups for one key. The large multiplier spreads the small keys 0 to 999 over the 64
      // bits.
      P::CstoreInputTupleDone::call(raw(unit.argument(0)), raw(ir.mul(key, ir.constInt64(0x9E3779B97F4A7C15ll))));
      ir::IRValue next = ir.add(i, ir.constInt64(1));
      // The phi needs the block that really branches back. Reading ir.currentBlock stays right
      // even if the code emitted in between has moved on to another block.
      ir.setPhiIncoming(i, 1, next, ir.currentBlock);
      ir.condBr(ir.slt(next, unit.argument(3)), loop, done);
      codegen.setInsertBlock(done);
      P::CfinishAcceptingData::call(raw(unit.argument(0)));
      ir.retVoid();
   }
   ir::IRFunction merge = define("merge", ir::Type::Int1, {{"queryResources", PTR, 0}, {"existingGroup", PTR, 0}, {"newGroup", PTR, 0}});
   {
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId same = ir.createBlock("same", function), differ = ir.createBlock("differ", function);
      // The merge function decides equality itself, by comparing the keys at the start of both
      // tuples. With different keys it returns false and leaves both tuples unchanged.
      ir.condBr(ir.eq(ir.load(i64, unit.argument(1), {}), ir.load(i64, unit.argument(2), {})), same, differ);
      codegen.setInsertBlock(differ);
      ir.ret(ir.constInt1(false));
      codegen.setInsertBlock(same);
      ir::IRValue existingCount = countOf(unit.argument(1));
      ir::IRValue newCount = countOf(unit.argument(2));
      // The sum goes into the existing group in place; the new one is only read. Counts of 3 and 5
      // for one key leave 8 in the existing group. The true result reports that the two were
      // merged.
      ir.store(i64, existingCount, ir.add(ir.load(i64, existingCount, {}), ir.load(i64, newCount, {})), {});
      ir.ret(ir.constInt1(true));
   }
   ir::IRFunction consume = define("consume", ir::Type::Void, {{"queryState", PTR, 0}, {"threadState", PTR, 0}, {"tuple", PTR, 0}});
   {
      ir::IRValue key = ir.load(i64, unit.argument(2), {});
      ir::IRValue count = ir.load(i64, countOf(unit.argument(2)), {});
      // The query state collects the weighted sum and the thread state the number of calls, so a
      // group delivered twice or split in two shows up in the second even when the first is right.
      ir.store(i64, unit.argument(0), ir.add(ir.load(i64, unit.argument(0), {}), ir.mul(key, count)), {});
      ir.store(i64, unit.argument(1), ir.add(ir.load(i64, unit.argument(1), {}), ir.constInt64(1)), {});
      ir.retVoid();
   }
   ir::IRFunction produce = define("produce", ir::Type::Void, {{"object", PTR, 0}, {"consumer", PTR, 0}, {"queryState", PTR, 0}, {"threadState", PTR, 0}});
   P::CproduceSpooledResults::call(raw(unit.argument(0)), raw(unit.argument(1)), raw(unit.argument(2)), raw(unit.argument(3)));
   ir.retVoid();
   ir::IRFunction finish = define("finish", ir::Type::Void, {{"object", PTR, 0}});
   P::Creset::call(raw(unit.argument(0)));
   P::Cdestroy::call(raw(unit.argument(0)));
   ir.retVoid();
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   test::runOnVMThread([&] {
      for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
         SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
         backend->compile(unit.ir, {unit.function, merge, consume, produce, finish}, nullptr);
         // The C++ signatures must repeat the IR functions' parameters in order and width, because
         // the arguments are passed by position.
         auto callFeed = TypedLambda<void(void*, void*, const void*, int64_t)>(backend->getFunction(unit.function));
         auto callProduce = TypedLambda<void(void*, const void*, void*, void*)>(backend->getFunction(produce));
         auto callFinish = TypedLambda<void(void*)>(backend->getFunction(finish));
         // A new query and new storage for each backend keep the segment counts below independent
         // of the run before.
         norda::test::SpoolingQuery query{81};
         norda::test::OperatorStorage<norda::SpoolingHashGroupify> object;
         void* at = object.bytes;
         callFeed(at, &query.resources, backend->getFunction(merge).getHolder(), int64_t{20000});
         // A segment in the spooling partition proves that the input really spilled, so the totals
         // below cover spilled groups too.
         EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), 1);
         int64_t total = 0, groups = 0;
         callProduce(at, backend->getFunction(consume).getHolder(), &total, &groups);
         // Every key k below 1000 occurs 20 times.
         EXPECT_EQ(groups, 1000);
         // 20000 tuples over 1000 keys give each key a count of 20. The keys 0 to 999 add up to
         // 499500, so the total is 9990000.
         EXPECT_EQ(total, 20 * (999 * 1000 / 2));
         callFinish(at);
         // Reset and destroy together must give back the segment seen after feeding.
         EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), 0);
      }
   });
}

}
}
