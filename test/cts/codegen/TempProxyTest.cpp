// Tests of the in-memory temporary result's proxies: the table of its set-up, storing and emptiness test, and
// generated code (VM and machine code) that fills and empties a temp through them.
#include "cts/codegen/TempProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::Temp;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(TempProxyTest, SetUpStoringAndTheEmptinessTestTakeTheTempFirst) {
   const char* temp = "norda::Temp*";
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
   void* temp;
   QueryResources* resources;
};

TEST(TempProxyTest, GeneratedCodeFillsAndEmptiesATemp) {
   ir::test::UnitBuilder unit{{{"input", PTR, 0}}, true, I64};
   CodeGen codegen{unit.ir};
   ir::IRCodegen& ir = unit.ir;
   using V = values::RawValue;
   std::vector<ir::IRFunction> functions;
   auto define = [&](const std::function<ir::IRValue(V temp, V resources)>& body) {
      ir::IRFunction function = unit.function;
      if (!functions.empty()) {
         const std::vector<ir::ParameterInfo> parameters{{"input", PTR, 0}};
         function = ir.defineFunction("f" + std::to_string(functions.size()), I64, parameters);
         ir.currentBlock = ir.createBlock("entry", function);
      }
      const ir::IRValue at[] = {ir.constInt64(8)};
      const ir::IRValue temp = ir.load(ir::Type(ir::Type::Ptr), ir.getArgument(0), {});
      const ir::IRValue resources = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Int8), ir.getArgument(0), at), {});
      ir.ret(body(V{&codegen, temp}, V{&codegen, resources}));
      functions.push_back(function);
      return function;
   };
   const ir::IRFunction init = define([&](V temp, V resources) { return P::Cinit::call(temp, resources), ir.constInt64(0); });
   const ir::IRFunction empty = define([&](V temp, V) { return ir.zext(P::Cempty::call(temp).value, I64); });
   // Stores an 8-byte tuple holding 7.
   const ir::IRFunction store = define([&](V temp, V) {
      ir.store(ir::Type(ir::Type::Int64), P::CstoreInputTuple::call(temp, V{&codegen, ir.constInt32(8)}).value, ir.constInt64(7), {});
      return ir.constInt64(0);
   });
   const ir::IRFunction reset = define([&](V temp, V) { return P::Creset::call(temp), ir.constInt64(0); });
   const ir::IRFunction destroy = define([&](V temp, V) { return P::Cdestroy::call(temp), ir.constInt64(0); });

   norda::test::QueryEnvironment environment;
   norda::test::LargeQueryResources resources{environment.transaction};
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   test::runOnVMThread([&] {
      for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
         SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
         backend->compile(ir, functions, nullptr);
         alignas(norda::Temp) unsigned char storage[sizeof(norda::Temp)];
         auto run = [&](ir::IRFunction function) {
            Input input{storage, &resources};
            return TypedLambda<uint64_t(void*)>(backend->getFunction(function))(&input);
         };
         auto& temp = *reinterpret_cast<norda::Temp*>(storage);
         run(init);
         EXPECT_EQ(run(empty), 1u);
         run(store);
         EXPECT_EQ(run(empty), 0u);
         EXPECT_FALSE(temp.empty());
         run(reset);
         EXPECT_EQ(run(empty), 1u);
         run(destroy);
      }
   });
}

}
}
