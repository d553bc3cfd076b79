// Tests of the execution plan's proxy: its member signature and class type, and generated code running a plan
// through it, also when a unit of the plan raises an error.
#include "cts/codegen/proxy/ExecutionPlanProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"
#include "test/rts/statement/NativeUnitsSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::ExecutionPlan;

TEST(ExecutionPlanProxyTest, ExecuteTakesThePlanAndSixPointers) {
   constexpr uint8_t PTR = ir::Type::Ptr;
   // The plan is the first of seven operands, all of them plain pointers, hence the same pair
   // repeated seven times.
   test::expectProxyRow({P::Cexecute::object(),
                         P::Cexecute::binding(),
                         "void",
                         {"norda::codegen::ExecutionPlan*", "int8*", "norda::Transaction*", "norda::QueryResources*", "norda::ExecutionInputInfo*",
                          "int8*", "int8*"},
                         std::vector<std::pair<uint8_t, uint8_t>>(7, {PTR, 0}),
                         1});
   ir::Type plan = P::getType();
   EXPECT_STREQ(plan.getClassName(), "norda::codegen::ExecutionPlan");
   // The size is tied to the C++ class itself, so the type seen by generated code follows when a
   // member is added to the plan.
   EXPECT_EQ(plan.getSizeAndAlignment().size, sizeof(norda::codegen::ExecutionPlan));
   EXPECT_EQ(plan.getSizeAndAlignment().alignment, 3);
   // Asking again must give an equal type and not a second, distinct one for the same class.
   EXPECT_EQ(P::getType(), plan);
   EXPECT_STREQ(proxy::ExecutionInputInfo::getType().getClassName(), "norda::ExecutionInputInfo");
}

TEST(ExecutionPlanProxyTest, GeneratedCodeExecutesAPlanAndPassesItsErrorsOn) {
   // f(plan, state, transaction, resources, input, initialize, cleanup) executes the plan.
   ir::test::UnitBuilder unit({{"plan", ir::Type::Ptr, 0},
                               {"state", ir::Type::Ptr, 0},
                               {"transaction", ir::Type::Ptr, 0},
                               {"resources", ir::Type::Ptr, 0},
                               {"input", ir::Type::Ptr, 0},
                               {"initialize", ir::Type::Ptr, 0},
                               {"cleanup", ir::Type::Ptr, 0}},
                              true, ir::Type::Void);
   CodeGen codegen(unit.ir);
   auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
   // Emits the call with the function's own seven arguments in order. Nothing is executed until
   // the compiled function is run below.
   P::Cexecute::call(argument(0), argument(1), argument(2), argument(3), argument(4), argument(5), argument(6));
   // The executed plan returns normally when no unit fails, so the function needs an ending of its
   // own after the call.
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);

   test::QueryRun query;
   // One compiled function serves both passes. Units, plan, hooks and trace are made anew each
   // time, so that nothing from the first pass shows up in the second.
   for (bool fails : {false, true}) {
      SCOPED_TRACE(fails);
      test::NativeUnits units;
      units.add();
      units.add();
      units.add();
      // The middle unit fails, which leaves one unit that must still run before it and one that
      // must not run after it.
      units.script(1).fails = fails;
      ExecutionPlan plan = units.plan({0, 1, 2});
      test::StateHooks hooks;
      test::Trace trace;
      std::string state = norda::test::sqlstateOf([&] {
         test::runOnVMThread([&] {
            // The trace travels as the state pointer, and that is how the hooks and units come to
            // write into it.
            test::callLambda<uint8_t>(backend, unit.function, &plan, static_cast<void*>(&trace), &query.transaction, &query.resources, &query.input,
                                      hooks.initializer().getHolder(), hooks.cleaner().getHolder());
         });
      });
      // An empty state means that nothing was raised. Otherwise the error of the unit must come
      // through the generated caller unchanged.
      EXPECT_EQ(state, fails ? "22012" : "");
      // The cleanup is the last entry in both traces: a failure skips unit 2 but not the cleanup.
      EXPECT_EQ(trace, fails ? (test::Trace{"init", "unit 0", "unit 1", "cleanup"}) : (test::Trace{"init", "unit 0", "unit 1", "unit 2", "cleanup"}));
      // The hooks note the pointers they were given, so two operands swapped on the way through
      // the generated call would show here.
      EXPECT_EQ(hooks.seenTransaction, &query.transaction);
      EXPECT_EQ(hooks.seenResources, &query.resources);
      EXPECT_EQ(hooks.seenInput, &query.input);
   }
}

}
}
