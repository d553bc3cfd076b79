// Tests of the in-memory temporary result's proxies: the table of its set-up, storing and emptiness test, and
// generated code (VM and machine code) that fills and empties a temp through them.
#include "cts/codegen/proxy/TempProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::Temp;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(TempProxyTest, SetUpStoringAndTheEmptinessTestTakeTheTempFirst) {
   const char* temp = "norda::Temp*";
   // Storing takes only the temp and an int32 size and returns an int8*: the caller writes the
   // tuple's bytes through that pointer itself.
   const test::ProxyRow rows[] = {
      {P::Cinit::object(), P::Cinit::binding(), "void", {temp, "norda::QueryResources*"}, {{PTR, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {temp}, {{PTR, 0}}},
      {P::Creset::object(), P::Creset::binding(), "void", {temp}, {{PTR, 0}}, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {temp, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::Cempty::object(), P::Cempty::binding(), "int1", {temp}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read: the temp's storage and the query resources.
struct Input {
   // The generated code loads these by offset, temp at 0 and resources at 8, so their order must
   // match define.
   void* temp;
   QueryResources* resources;
};

TEST(TempProxyTest, GeneratedCodeFillsAndEmptiesATemp) {
   test::GeneratedCalls calls;
   using V = values::RawValue;
   auto define = [&](const std::function<ir::IRValue(V temp, V resources)>& body) {
      return calls.define([&] { return body(calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr)); });
   };
   ir::IRCodegen& ir = calls.ir;
   // The comma operator emits the call first and then yields None, because define expects an
   // IRValue even from a body without a result.
   const ir::IRFunction init = define([&](V temp, V resources) { return P::Cinit::call(temp, resources), ir::IRValue::None; });
   // The int1 answer is widened to 64 bits so that the caller can compare it as an integer, 1 for
   // empty and 0 for not.
   const ir::IRFunction empty = define([&](V temp, V) { return ir.zext(P::Cempty::call(temp).value, I64); });
   // Stores an 8-byte tuple holding 7.
   const ir::IRFunction store = define([&](V temp, V) {
      // The size asked for, 8 bytes, must cover the Int64 written through the returned pointer.
      ir.store(ir::Type(ir::Type::Int64), P::CstoreInputTuple::call(temp, calls.value(ir.constInt32(8))).value, ir.constInt64(7), {});
      return ir::IRValue::None;
   });
   const ir::IRFunction reset = define([&](V temp, V) { return P::Creset::call(temp), ir::IRValue::None; });
   const ir::IRFunction destroy = define([&](V temp, V) { return P::Cdestroy::call(temp), ir::IRValue::None; });

   norda::test::QueryEnvironment environment;
   norda::test::LargeQueryResources resources{environment.transaction};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // Each backend starts with its own raw storage, which becomes a temp only once init has run.
      alignas(norda::Temp) unsigned char storage[sizeof(norda::Temp)];
      auto run = [&](ir::IRFunction function) {
         Input input{storage, &resources};
         return call(function, &input);
      };
      // Binding the reference before init is fine only because nothing is read through it until
      // the temp is set up.
      auto& temp = *reinterpret_cast<norda::Temp*>(storage);
      run(init);
      EXPECT_EQ(run(empty), 1u);
      run(store);
      EXPECT_EQ(run(empty), 0u);
      // Asking the object directly shows that the generated store changed the same state that the
      // C++ method reads.
      EXPECT_FALSE(temp.empty());
      run(reset);
      // A reset temp is empty but still set up, so it can be queried here and still needs the
      // destroy that follows.
      EXPECT_EQ(run(empty), 1u);
      run(destroy);
   });
}

}
}
