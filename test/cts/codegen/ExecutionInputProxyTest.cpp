// Tests of the proxies of the execution input and of the ordered tuple-number set: their table, and generated code
// (VM and machine code) that reads tagged values, the parameter block and a stored address of an execution input
// and fills, probes, sizes and empties a set through them.
#include "cts/codegen/MatchCollectorProxy.hpp"
#include "cts/codegen/QueryContextProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using E = proxy::ExecutionInputInfo;
using M = proxy::MatchCollector;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(ExecutionInputProxyTest, EveryMemberHasItsProxyAndOnlyTheParameterBlockDependsOnItsObjectAlone) {
   const char* input = "norda::ExecutionInputInfo*";
   const char* set = "norda::MatchCollector*";
   const test::ProxyRow rows[] = {
      {E::CgetParameters::object(), E::CgetParameters::binding(), "int8*", {input}, {{PTR, 0}}, 1, 0, ir::FunctionFlags::Pure},
      {E::Ccontains::object(), E::Ccontains::binding(), "int1", {input, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {E::CloadUInt64::object(), E::CloadUInt64::binding(), "int64", {input, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {E::CloadPointer::object(), E::CloadPointer::binding(), "int8*", {input, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {M::Cclear::object(), M::Cclear::binding(), "void", {set}, {{PTR, 0}}, 1},
      {M::Cinsert::object(), M::Cinsert::binding(), "void", {set, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {M::Ccount::object(), M::Ccount::binding(), "int1", {set, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {M::CwrittenSize::object(), M::CwrittenSize::binding(), "int64", {set}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read: the objects, a tag and a tuple number.
struct Input {
   ExecutionInputInfo* input;
   norda::MatchCollector* set;
   uint64_t tag;
   uint64_t value;
};

// Functions input -> int64 over an Input block; every operand is loaded from it, so nothing is folded.
class GeneratedInputAccess : public testing::Test {
   protected:
   using Body = ir::IRValue (*)(CodeGen&, values::RawValue input, values::RawValue set, values::RawValue tag, values::RawValue value);

   ir::IRFunction define(const char* name, Body body) {
      ir::IRFunction function = unit.function;
      if (!functions.empty()) {
         const std::vector<ir::ParameterInfo> parameters{{"block", PTR, 0}};
         function = unit.ir.defineFunction(name, I64, parameters);
         unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      }
      ir::IRCodegen& ir = unit.ir;
      auto field = [&](int64_t offset, ir::Type::Kind kind) {
         const ir::IRValue at[] = {ir.constInt64(offset)};
         return values::RawValue{&codegen, ir.load(ir::Type(kind), ir.gep(ir::Type(ir::Type::Int8), ir.getArgument(0), at), {})};
      };
      values::RawValue tag{&codegen, ir.trunc(field(16, ir::Type::Int64).value, I32)};
      ir.ret(body(codegen, field(0, ir::Type::Ptr), field(8, ir::Type::Ptr), tag, field(24, ir::Type::Int64)));
      functions.push_back(function);
      return function;
   }

   ir::test::UnitBuilder unit{{{"block", PTR, 0}}, true, I64};
   CodeGen codegen{unit.ir};
   std::vector<ir::IRFunction> functions;
};

TEST_F(GeneratedInputAccess, GeneratedCodeReadsTaggedValuesAndFillsASet) {
   using V = values::RawValue;
   const ir::IRFunction has = define("has", [](CodeGen& c, V input, V, V tag, V) {
      return c.getIRBuilder().zext(E::Ccontains::call(input, tag).value, I64);
   });
   const ir::IRFunction load = define("load", [](CodeGen&, V input, V, V tag, V) { return E::CloadUInt64::call(input, tag).value; });
   const ir::IRFunction address = define("address", [](CodeGen& c, V input, V, V tag, V) {
      return c.getIRBuilder().ptr2int(E::CloadPointer::call(input, tag).value);
   });
   const ir::IRFunction parameters = define("parameters", [](CodeGen& c, V input, V, V, V) {
      return c.getIRBuilder().ptr2int(E::CgetParameters::call(input).value);
   });
   // Inserts value and value + 1, answers the set's written size.
   const ir::IRFunction insertTwo = define("insertTwo", [](CodeGen& c, V, V set, V, V value) {
      M::Cinsert::call(set, value);
      M::Cinsert::call(set, V{&c, c.getIRBuilder().add(value.value, c.getIRBuilder().constInt64(1))});
      return M::CwrittenSize::call(set).value;
   });
   const ir::IRFunction member = define("member", [](CodeGen& c, V, V set, V, V value) {
      return c.getIRBuilder().zext(M::Ccount::call(set, value).value, I64);
   });
   const ir::IRFunction clear = define("clear", [](CodeGen& c, V, V set, V, V) {
      M::Cclear::call(set);
      return c.getIRBuilder().constInt64(0);
   });

   ExecutionInputInfo input;
   input.storeUInt64(7, 42);
   int target = 0;
   input.storeUInt64(9, reinterpret_cast<uintptr_t>(&target));
   const char parameterBlock[8] = {};
   input.setParameters(parameterBlock);
   norda::test::UnlimitedMemoryRegion region;
   norda::MatchCollector naive(region);

   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   test::runOnVMThread([&] {
      for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
         SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
         backend->compile(unit.ir, functions, nullptr);
         auto run = [&](ir::IRFunction function, Input block) { return TypedLambda<uint64_t(void*)>(backend->getFunction(function))(&block); };
         norda::MatchCollector set(region);
         EXPECT_EQ(run(has, {&input, &set, 7, 0}), 1u);
         EXPECT_EQ(run(has, {&input, &set, 8, 0}), 0u);
         EXPECT_EQ(run(load, {&input, &set, 7, 0}), 42u);
         EXPECT_EQ(ir::test::sqlstateOf([&] { run(load, {&input, &set, 8, 0}); }), "XX000");
         EXPECT_EQ(run(address, {&input, &set, 9, 0}), reinterpret_cast<uintptr_t>(&target));
         EXPECT_EQ(ir::test::sqlstateOf([&] { run(address, {&input, &set, 8, 0}); }), "XX000");
         EXPECT_EQ(run(parameters, {&input, &set, 0, 0}), reinterpret_cast<uintptr_t>(parameterBlock));

         // Runs of tuple numbers, apart and adjacent, against a set filled directly.
         for (uint64_t value : {10u, 12u, 20u, 11u}) {
            naive.insert(value);
            naive.insert(value + 1);
            EXPECT_EQ(run(insertTwo, {&input, &set, 0, value}), naive.writtenSize()) << value;
         }
         for (uint64_t value : {9u, 10u, 13u, 14u, 20u, 21u, 22u}) EXPECT_EQ(run(member, {&input, &set, 0, value}), naive.count(value) ? 1u : 0u) << value;
         run(clear, {&input, &set, 0, 0});
         naive.clear();
         EXPECT_EQ(set.size(), 0u);
         EXPECT_EQ(run(member, {&input, &set, 0, 10}), 0u);
         EXPECT_EQ(run(insertTwo, {&input, &set, 0, 5}), (naive.insert(5), naive.insert(6), naive.writtenSize()));
         naive.clear();
      }
   });
}

}
}
