// Tests of the proxies of the budgeted memory block of run-time operators: their table, and generated code (VM and
// machine code) that takes the block, allocates tuples in it until it is used up, forgets them and gives it back.
#include "cts/codegen/proxy/MemoryAllocatingOperatorProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::MemoryAllocatingOperator;
constexpr uint8_t I32 = ir::Type::Int32, PTR = ir::Type::Ptr;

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
   test::GeneratedCalls calls;
   auto pointer = [&] { return calls.load(0, ir::Type::Ptr); };
   const ir::IRFunction init = calls.define([&] { return P::CinitMem::call(pointer()), ir::IRValue::None; });
   // A tuple of the size with 8 auxiliary bytes.
   const ir::IRFunction allocate = calls.define([&] {
      const values::RawValue size = calls.value(calls.ir.trunc(calls.load(8, ir::Type::Int64).value, I32));
      return calls.ir.ptr2int(P::CallocMem::call(pointer(), size, calls.value(calls.ir.constInt32(8))).value);
   });
   const ir::IRFunction forget = calls.define([&] { return P::CreleaseAllMem::call(pointer()), ir::IRValue::None; });
   const ir::IRFunction cleanup = calls.define([&] { return P::CcleanupMem::call(pointer()), ir::IRValue::None; });

   norda::test::UnlimitedMemoryRegion region;
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      norda::MemoryAllocatingOperator op(region, 1024);
      auto run = [&](ir::IRFunction function, uint64_t size = 0) {
         Input input{&op, size};
         return call(function, &input);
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
   });
}

}
}
