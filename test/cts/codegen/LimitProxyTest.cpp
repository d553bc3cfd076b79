// Tests of the LIMIT counting proxy: its signature, and generated code that passes tuples through a
// limit from the state of the calling thread.
#include "cts/codegen/proxy/LimitProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::Limit;
constexpr uint8_t I1 = ir::Type::Int1, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(LimitProxyTest, BothFunctionsTakeTheCountersTheContainerAndTwoOffsets) {
   // Four of the six parameters are plain pointers to the IR; the type names fix their order. The
   // offsets tell the callee where the quota and the in-use byte lie in a thread's state.
   test::expectProxyRow({P::CreduceLimit::object(), P::CreduceLimit::binding(), "int1",
                         {"int64*", "int64*", "int8*", "norda::ThreadStateContainer*", "int64", "int64"},
                         {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}}});
   EXPECT_EQ(P::CreduceLimit::resultKind, I1);
   // As a static function it takes the state pointers as ordinary arguments, and its row leaves
   // out the closing 1 that rows of member functions carry.
   EXPECT_FALSE(P::CreduceLimit::isMember);
   test::expectProxyRow({P::CisUsedUp::object(), P::CisUsedUp::binding(), "int1",
                         {"int64*", "int64*", "norda::ThreadStateContainer*", "int64", "int64"},
                         {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}}});
}

// The thread state of the generated consumer: its quota at 0, its in-use byte at 8.
struct ConsumerState {
   uint64_t quota;
   uint8_t inUse;
};

TEST(LimitProxyTest, GeneratedCodeCountsFromTheStateOfTheCallingThread) {
   // pass(container, remainder, lock) = reduceLimit(state of the caller, remainder, lock, container, 0, 8)
   ir::test::UnitBuilder unit{{{"container", PTR, 0}, {"remainder", PTR, 0}, {"lock", PTR, 0}}, true, I1};
   CodeGen codegen{unit.ir};
   auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
   auto constant = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The state is looked up inside the generated code, so it belongs to whichever thread runs the
   // function.
   values::RawValue state = proxy::ThreadStateContainer::CaccessStateOfCurrentThread::call(argument(0));
   values::RawValue passes = P::CreduceLimit::call(state, argument(1), argument(2), argument(0),
                                                   constant(unit.ir.constInt64(offsetof(ConsumerState, quota))),
                                                   constant(unit.ir.constInt64(offsetof(ConsumerState, inUse))));
   unit.ir.ret(passes.value);
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);

   norda::test::QueryEnvironment environment{4, 3};
   norda::test::SmallQueryResources resources{environment.transaction};
   norda::ThreadStateContainer* container = norda::ThreadStateContainer::create(resources, sizeof(ConsumerState), false, {});
   // Destroys the container on every way out of the test. It is declared after the resources, so
   // it runs while they still exist.
   struct Release {
      QueryResources& resources;
      norda::ThreadStateContainer* container;
      ~Release() { norda::ThreadStateContainer::destroy(resources, container); }
   } release{resources, container};
   // State 0 is the one the VM thread is expected to use; the quota checks below would fail if the
   // generated code reached another.
   auto& consumer = *static_cast<ConsumerState*>(norda::ThreadStateContainer::accessThreadState(container, 0));
   consumer.inUse = 1;
   uint64_t remainder = 10005;
   uint8_t lock = 0;

   test::runOnVMThread([&] {
      // The first call moves 10000 from the remainder into the quota and spends one on its own
      // tuple, which leaves 9999 and 5. The assertion leaves the lambda if even this tuple is
      // refused.
      ASSERT_TRUE(test::callLambda<uint8_t>(backend, unit.function, container, &remainder, &lock));
      EXPECT_EQ(consumer.quota, 9999u);
      EXPECT_EQ(remainder, 5u);
      // Starts at 1 for the tuple above. The quota lets 9999 more pass, and the last 5 come from a
      // second, smaller refill: 1 + 9999 + 5 = 10005. The bound in the loop ends it at 10006 if
      // the limit never closes.
      uint64_t passed = 1;
      while (passed <= 10005 && test::callLambda<uint8_t>(backend, unit.function, container, &remainder, &lock)) ++passed;
      EXPECT_EQ(passed, 10005u);
      EXPECT_EQ(remainder, 0u);
      EXPECT_EQ(consumer.quota, 0u);
   });
}

}
}
