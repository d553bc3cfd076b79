// Tests of the spooling iteration's proxies: their signatures and class type, and generated code that runs
// a recursive query's steps through them with a generated consumer.
#include "cts/codegen/proxy/SpoolingIterationProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "infra/parallel/Transaction.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::SpoolingIteration;
// Checks the signatures and the class type of the proxies, then runs a small recursive query
// through generated code. A fixture emits and compiles one function for each phase: start, step,
// empty step, full read and finish. They all work on the same iteration object, which the test
// provides as raw memory. A round runs from begin to finishLeft or finishRight, and what it stores
// is the input of the next round. The consumer's running sum feeds back into what a step stores,
// so a lost or repeated tuple changes the later values.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(SpoolingIterationProxyTest, SignaturesTakeTheIterationFirst) {
   const char* iteration = "norda::SpoolingIteration*";
   // Reading the whole result and reading the increment take the same parameters, so their two
   // rows share these lists.
   const std::vector<std::string> produce = {iteration, "int8*", "int8*", "int8*"};
   const std::vector<std::pair<uint8_t, uint8_t>> producePointers = {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}};
   const test::ProxyRow rows[] = {
      {P::Cinitialize::object(), P::Cinitialize::binding(), "void", {iteration, "norda::QueryResources*"}, {{PTR, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {iteration}, {{PTR, 0}}},
      {P::Creset::object(), P::Creset::binding(), "void", {iteration}, {{PTR, 0}}, 1},
      {P::CproduceSpooledResult::object(), P::CproduceSpooledResult::binding(), "void", produce, producePointers, 1},
      {P::Cbegin::object(), P::Cbegin::binding(), "void", {iteration}, {{PTR, 0}}, 1},
      {P::CfinishLeft::object(), P::CfinishLeft::binding(), "void", {iteration}, {{PTR, 0}}, 1},
      {P::CfinishRight::object(), P::CfinishRight::binding(), "int1", {iteration}, {{PTR, 0}}, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {iteration, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::CproduceIncrement::object(), P::CproduceIncrement::binding(), "void", produce, producePointers, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   // The generated steps return this value directly as their own one-bit result.
   EXPECT_EQ(P::CfinishRight::resultKind, I1);
}

TEST(SpoolingIterationProxyTest, TheClassTypeIsOpaqueWithTheRunTimeSize) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::SpoolingIteration");
   EXPECT_EQ(type.getSizeAndAlignment().size, 56u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   // This has to stop the test on failure, because the next line reads the first member.
   ASSERT_EQ(type.getMembers().size(), 1u);
   // One byte array covers all 56 bytes, so generated code sees no fields and can reach the
   // object's state only through calls.
   EXPECT_EQ(type.getMembers()[0], ir::Type(ir::Type::Int8).arrayOf(56));
   EXPECT_EQ(P::getType(), type);
}

// Generated code over one iteration: the non-recursive part stores one number; a step feeds the previous
// step's numbers to the generated consumer, which adds them to the sum in the query state and counts them,
// and then stores the sum (or, in an empty step, nothing).
class GeneratedIteration : public testing::Test {
   protected:
   // Emits all functions first and compiles them together at the end. The lambda reads the
   // arguments of the function being built, so the same argument(0) means the iteration in each
   // body.
   GeneratedIteration() {
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      // start(iteration, resources, value): initialize, begin, store value, finishLeft.
      P::Cinitialize::call(argument(0), argument(1));
      P::Cbegin::call(argument(0));
      // The number is stored between begin and finishLeft, which makes it the input of the first
      // step.
      storeNumber(argument(0), unit.argument(2));
      P::CfinishLeft::call(argument(0));
      unit.ir.retVoid();
      const std::vector<ir::ParameterInfo> stepParameters = {
         {"iteration", PTR, 0}, {"consumer", PTR, 0}, {"queryState", PTR, 0}, {"threadState", PTR, 0}};
      // step(iteration, consumer, queryState, threadState) -> whether the step stored a tuple.
      step = define("step", I1, stepParameters);
      P::Cbegin::call(argument(0));
      P::CproduceIncrement::call(argument(0), argument(1), argument(2), argument(3));
      // The sum is loaded only after produceIncrement has run the consumer, so it already includes
      // the previous step's numbers. Loading it earlier would store the old sum: 0 in place of 5
      // in the first step.
      storeNumber(argument(0), unit.ir.load(i64, unit.argument(2), {}));
      unit.ir.ret(P::CfinishRight::call(argument(0)).value);
      // Differs from step only in storing nothing, so finishRight must answer false, the sign that
      // the recursion has ended.
      emptyStep = define("emptyStep", I1, stepParameters);
      P::Cbegin::call(argument(0));
      P::CproduceIncrement::call(argument(0), argument(1), argument(2), argument(3));
      unit.ir.ret(P::CfinishRight::call(argument(0)).value);
      // all(iteration, consumer, queryState, threadState): every tuple to the consumer.
      all = define("all", ir::Type::Void, stepParameters);
      P::CproduceSpooledResult::call(argument(0), argument(1), argument(2), argument(3));
      unit.ir.retVoid();
      // finish(iteration): reset and destroy.
      finish = define("finish", ir::Type::Void, {{"iteration", PTR, 0}});
      P::Creset::call(argument(0));
      P::Cdestroy::call(argument(0));
      unit.ir.retVoid();
      // consume(queryState, threadState, tuple): queryState[0] += tuple; threadState[0] += 1.
      consume = define("consume", ir::Type::Void, {{"queryState", PTR, 0}, {"threadState", PTR, 0}, {"tuple", PTR, 0}});
      // Each tuple is a single 64-bit number, so its pointer can be loaded from directly.
      ir::IRValue sum = unit.ir.add(unit.ir.load(i64, unit.argument(0), {}), unit.ir.load(i64, unit.argument(2), {}));
      unit.ir.store(i64, unit.argument(0), sum, {});
      unit.ir.store(i64, unit.argument(1), unit.ir.add(unit.ir.load(i64, unit.argument(1), {}), unit.ir.constInt64(1)), {});
      unit.ir.retVoid();
      backend.compile(unit.ir, {unit.function, step, emptyStep, all, finish, consume}, nullptr);
   }

   // Emits the code that requests 8 bytes and writes the number into the room returned. It needs
   // an open round, so callers emit it after begin and before the matching finish call.
   void storeNumber(values::RawValue iteration, ir::IRValue number) {
      values::RawValue room = P::CstoreInputTuple::call(iteration, values::RawValue{&codegen, unit.ir.constInt32(8)});
      unit.ir.store(i64, room.value, number, {});
   }

   // Starts a function and directs all following code into its entry block. The handle returned is
   // needed later, both to compile the function and to look it up in the backend.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   const ir::Type i64{ir::Type::Int64};
   // These are the parameters of start, the unit's first function. The unit stands before the code
   // generator because that is constructed from unit.ir.
   ir::test::UnitBuilder unit{{{"iteration", PTR, 0}, {"resources", PTR, 0}, {"value", I64, 1}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction step, emptyStep, all, finish, consume;
   VMBackend backend{Backend::nullResolver};
   // The order of these members matters: the session needs the infrastructure, the transaction the
   // session, and the resources the transaction. They are destroyed in the reverse order.
   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
   Session session{infrastructure, SessionId{78}};
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
};

TEST_F(GeneratedIteration, GeneratedCodeRunsTheStepsAndReadsTheWholeResult) {
   test::runOnVMThread([&] {
      // Only suitably aligned memory is set aside here. The object comes to life in the generated
      // initialize call and ends in the generated destroy call.
      alignas(norda::SpoolingIteration) unsigned char iteration[sizeof(norda::SpoolingIteration)];
      // The conversion to the base class happens here, so the generated code receives the address
      // of the QueryResources part that initialize expects.
      QueryResources* queryResources = &resources;
      LambdaHolder* consumer = backend.getFunction(consume).getHolder();
      // Both values carry over from step to step, so the expectations below are running totals.
      int64_t sum = 0, count = 0;
      // Starting stores 5 without calling the consumer, so the sum is still 0 afterwards.
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(iteration), queryResources, int64_t{5});
      // Reads 5, stores 5; reads 5, stores 10; reads 10, stores nothing.
      EXPECT_TRUE(test::callLambda<bool>(backend, step, static_cast<void*>(iteration), consumer, &sum, &count));
      EXPECT_EQ(sum, 5);
      EXPECT_TRUE(test::callLambda<bool>(backend, step, static_cast<void*>(iteration), consumer, &sum, &count));
      // The second step reads the 5 stored by the first: 5 + 5 = 10, which it then stores.
      EXPECT_EQ(sum, 10);
      EXPECT_FALSE(test::callLambda<bool>(backend, emptyStep, static_cast<void*>(iteration), consumer, &sum, &count));
      // The empty step still consumes the 10 stored before it, giving 10 + 10 = 20 after three
      // consumer calls.
      EXPECT_EQ(sum, 20);
      EXPECT_EQ(count, 3);
      // Without this the full read would add to the old totals and end at 40 and 6.
      sum = count = 0;
      test::callLambda<uint8_t>(backend, all, static_cast<void*>(iteration), consumer, &sum, &count);
      // The whole result holds the tuples of all rounds, 5 + 5 + 10, including the first one from
      // the non-recursive part.
      EXPECT_EQ(sum, 20);
      EXPECT_EQ(count, 3);
      test::callLambda<uint8_t>(backend, finish, static_cast<void*>(iteration));
      EXPECT_EQ(resources.getSpoolingPartition().getSegmentCount(), 0);
   });
}

}
}
