// Tests of the thread-state container's proxies: their signatures and class type, and generated code that
// creates a container with a generated initialiser, addresses its states and releases it.
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::ThreadStateContainer;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(ThreadStateContainerProxyTest, StaticFunctionsTakeTheContainerByPointer) {
   const char* container = "norda::ThreadStateContainer*";
   // Each row pairs a proxy's object and binding with the expected result type, the parameter type
   // names and, for each parameter, its IR kind and a signedness flag. The flag is 0 throughout,
   // so the int64 parameters are declared unsigned.
   const test::ProxyRow rows[] = {
      {P::CaccessStateOfCurrentThread::object(), P::CaccessStateOfCurrentThread::binding(), "int8*", {container}, {{PTR, 0}}},
      {P::CaccessThreadState::object(), P::CaccessThreadState::binding(), "int8*", {container, "int64"}, {{PTR, 0}, {I64, 0}}},
      // The initialiser is a typed lambda: one pointer.
      {P::Ccreate::object(), P::Ccreate::binding(), container, {"norda::QueryResources*", "int64", "int1", "int8*"},
       {{PTR, 0}, {I64, 0}, {I1, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {"norda::QueryResources*", container}, {{PTR, 0}, {PTR, 0}}},
      {P::CgetCurrentThreadStateSlot::object(), P::CgetCurrentThreadStateSlot::binding(), "int32", {}, {}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   EXPECT_EQ(P::Ccreate::resultKind, PTR);
   EXPECT_EQ(P::CgetCurrentThreadStateSlot::resultKind, I32);
}

TEST(ThreadStateContainerProxyTest, TheClassTypeShowsTheSlotCountAndTheSlotDistance) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::ThreadStateContainer");
   // The size is the sum of the members checked below: two int64 of 8 bytes each and an array of
   // 48 bytes, 8 + 8 + 48 = 64.
   EXPECT_EQ(type.getSizeAndAlignment().size, 64u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   const std::vector<ir::Type>& members = type.getMembers();
   ASSERT_EQ(members.size(), 3u);
   EXPECT_EQ(members[P::workerThreads.index].toString(), "int64");
   EXPECT_EQ(members[P::threadStateSize.index].toString(), "int64");
   EXPECT_EQ(members[2], ir::Type(ir::Type::Int8).arrayOf(48));
   EXPECT_EQ(P::workerThreads.name, "workerThreads");
   EXPECT_EQ(P::threadStateSize.name, "threadStateSize");
   // A second call of getType must describe the same type as the first.
   EXPECT_EQ(P::getType(), type);
}

// Generated functions over one container: create (with a generated initialiser), address, release.
class GeneratedThreadStates : public testing::Test {
   protected:
   // Each body is emitted straight after its define call, because define makes the new function's
   // entry block current and the argument helper takes its values from the function being built.
   // The create body needs no define: it goes into unit.function, whose parameters the unit member
   // declares.
   GeneratedThreadStates() {
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      auto constant = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
      // f(resources, initializer) = create(resources, 24, per worker, initializer)
      unit.ir.ret(P::Ccreate::call(argument(0), constant(unit.ir.constInt64(24)), constant(unit.ir.constInt1(true)), argument(1)).value);
      state = define("state", PTR, {{"container", PTR, 0}, {"slot", I64, 0}});
      unit.ir.ret(P::CaccessThreadState::call(argument(0), argument(1)).value);
      current = define("current", PTR, {{"container", PTR, 0}});
      unit.ir.ret(P::CaccessStateOfCurrentThread::call(argument(0)).value);
      slot = define("slot", I32, {});
      // With no argument to carry the code generator in a RawValue, this call is handed the
      // generator itself.
      unit.ir.ret(P::CgetCurrentThreadStateSlot::call(codegen).value);
      release = define("release", ir::Type::Void, {{"resources", PTR, 0}, {"container", PTR, 0}});
      P::Cdestroy::call(argument(0), argument(1));
      unit.ir.retVoid();
      // init(caller, state) stores the caller's pointer into the state.
      init = define("init", ir::Type::Void, {{"caller", PTR, 0}, {"state", PTR, 0}});
      // The address comes before the value: argument 1, the state, is written with argument 0, the
      // caller's pointer.
      unit.ir.store(ir::Type(ir::Type::Int8).pointerTo(), unit.argument(1), unit.argument(0), {});
      unit.ir.retVoid();
      // Compilation comes last, when each of the six functions has its return. The test then calls
      // them by these handles.
      backend.compile(unit.ir, {unit.function, state, current, slot, release, init}, nullptr);
   }

   // Starts a function and moves the insertion point into its new entry block; whatever is emitted
   // next becomes its body.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // The order of the members matters: codegen is built on unit.ir, and resources on
   // environment.transaction, so each must follow the member it refers to.
   ir::test::UnitBuilder unit{{{"resources", PTR, 0}, {"initializer", PTR, 0}}, true, PTR};
   CodeGen codegen{unit.ir};
   ir::IRFunction state, current, slot, release, init;
   VMBackend backend{Backend::nullResolver};
   norda::test::QueryEnvironment environment{4, 3};
   norda::test::SmallQueryResources resources{environment.transaction};
};

TEST_F(GeneratedThreadStates, GeneratedCodeCreatesAddressesAndReleasesStates) {
   test::runOnVMThread([&] {
      // The conversion to the base pointer fixes the address that generated code receives as that
      // of the QueryResources object.
      QueryResources* queryResources = &resources;
      // The initialiser is itself a compiled function of this fixture; its holder is what create
      // receives as its int8* argument.
      LambdaHolder* initializer = backend.getFunction(init).getHolder();
      auto* container = test::callLambda<norda::ThreadStateContainer*>(backend, unit.function, queryResources, initializer);
      ASSERT_NE(container, nullptr);
      EXPECT_EQ(container->getSlotCount(), resources.getScheduler().getTaskSlotCount());
      // The slot is passed as uint64_t to match the I64 parameter of the generated function.
      void* second = test::callLambda<void*>(backend, state, container, uint64_t{2});
      EXPECT_EQ(second, norda::ThreadStateContainer::accessThreadState(container, 2));
      EXPECT_NE(second, test::callLambda<void*>(backend, state, container, uint64_t{1}));
      // The test thread is no worker: slot 0.
      EXPECT_EQ(test::callLambda<uint32_t>(backend, slot), 0u);
      EXPECT_EQ(test::callLambda<void*>(backend, current, container), norda::ThreadStateContainer::accessThreadState(container, 0));

      // The run time calls the generated initialiser back through its typed lambda.
      int caller = 0;
      // Slot 2 is the state that second points to, so the stored pointer must show up in its first
      // bytes.
      norda::ThreadStateContainer::initializeThreadState(container, 2, &caller);
      EXPECT_EQ(*static_cast<void**>(second), &caller);
      // Release stays the last step, since second and the other state addresses belong to the
      // container. The generated function returns nothing, and the uint8_t result is ignored.
      test::callLambda<uint8_t>(backend, release, queryResources, container);
   });
}

}
}
