// Tests of the proxies of the budgeted memory block of run-time operators: their table, and generated code (VM and
// machine code) that takes the block, allocates tuples in it until it is used up, forgets them and gives it back.
#include "cts/codegen/MemoryAllocatingOperatorProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::MemoryAllocatingOperator;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(MemoryAllocatingOperatorProxyTest, EveryMemberTakesTheOperatorFirst) {
   const char* object = "norda::MemoryAllocatingOperator*";
   const test::ProxyRow rows[] = {
      {P::CinitMem::object(), P::CinitMem::binding(), "void", {object}, {{PTR, 0}}, 1},
      {P::CcleanupMem::object(), P::CcleanupMem::binding(), "void", {object}, {{PTR, 0}}, 1},
      {P::CreleaseAllMem::object(), P::CreleaseAllMem::binding(), "void", {object}, {{PTR, 0}}, 1},
      {P::CallocMem::object(), P::CallocMem::binding(), "int8*", {object, "int32", "int32"}, {{PTR, 0}, {I32, 0}, {I32, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read: the operator and a tuple size.
struct Input {
   norda::MemoryAllocatingOperator* op;
   uint64_t size;
};

TEST(MemoryAllocatingOperatorProxyTest, GeneratedCodeFillsTheBlockForgetsItsTuplesAndGivesItBack) {
   ir::test::UnitBuilder unit{{{"input", PTR, 0}}, true, I64};
   CodeGen codegen{unit.ir};
   ir::IRCodegen& ir = unit.ir;
   std::vector<ir::IRFunction> functions;
   using V = values::RawValue;
   auto define = [&](const char* name, auto body) {
      ir::IRFunction function = unit.function;
      if (!functions.empty()) {
         const std::vector<ir::ParameterInfo> parameters{{"input", PTR, 0}};
         function = ir.defineFunction(name, I64, parameters);
         ir.currentBlock = ir.createBlock("entry", function);
      }
      const ir::IRValue at[] = {ir.constInt64(8)};
      const ir::IRValue op = ir.load(ir::Type(ir::Type::Ptr), ir.getArgument(0), {});
      const ir::IRValue size = ir.load(ir::Type(ir::Type::Int64), ir.gep(ir::Type(ir::Type::Int8), ir.getArgument(0), at), {});
      ir.ret(body(V{&codegen, op}, V{&codegen, ir.trunc(size, I32)}));
      functions.push_back(function);
      return function;
   };
   const ir::IRFunction init = define("init", [&](V op, V) {
      P::CinitMem::call(op);
      return ir.constInt64(0);
   });
   // A tuple of the size with 8 auxiliary bytes.
   const ir::IRFunction allocate = define("allocate", [&](V op, V size) { return ir.ptr2int(P::CallocMem::call(op, size, V{&codegen, ir.constInt32(8)}).value); });
   const ir::IRFunction forget = define("forget", [&](V op, V) {
      P::CreleaseAllMem::call(op);
      return ir.constInt64(0);
   });
   const ir::IRFunction cleanup = define("cleanup", [&](V op, V) {
      P::CcleanupMem::call(op);
      return ir.constInt64(0);
   });

   norda::test::UnlimitedMemoryRegion region;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   test::runOnVMThread([&] {
      for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
         SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
         backend->compile(ir, functions, nullptr);
         norda::MemoryAllocatingOperator op(region, 1024);
         auto run = [&](ir::IRFunction function, uint64_t size = 0) {
            Input input{&op, size};
            return TypedLambda<uint64_t(void*)>(backend->getFunction(function))(&input);
         };
         run(init);
         ASSERT_NE(op.getMemory(), nullptr);
         const auto begin = reinterpret_cast<uintptr_t>(op.getMemory()), end = begin + op.getMemorySize();
         // Tuples of 100 bytes behind their header words, 8 auxiliary bytes each, until the block is used up.
         std::vector<uint64_t> tuples;
         for (uint64_t tuple; (tuple = run(allocate, 100)) != 0;) {
            EXPECT_GE(tuple, begin);
            EXPECT_LE(tuple + 100, end);
            if (!tuples.empty()) {
               EXPECT_GE(tuple, tuples.back() + 100);
            }
            tuples.push_back(tuple);
         }
         EXPECT_EQ(tuples.size(), 1024u / (100 + 4 + 8));
         run(forget);
         EXPECT_EQ(run(allocate, 100), tuples.front());
         run(cleanup);
         EXPECT_EQ(op.getMemory(), nullptr);
         run(init);
         EXPECT_NE(run(allocate, 1000), 0u);
      }
   });
}

}
}
