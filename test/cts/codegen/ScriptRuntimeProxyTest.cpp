// Tests of the proxies of the script run time: the table of their signatures and bindings, and generated code (VM
// and machine code) that clears a state block, checks the stack, sleeps and rolls back through them.
#include "cts/codegen/proxy/ScriptRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using S = proxy::ScriptRuntime;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(ScriptRuntimeProxyTest, SignaturesOfTheScriptRunTime) {
   const test::ProxyRow rows[] = {
      {S::CenterFunction::object(), S::CenterFunction::binding(), "void", {}, {}},
      {S::CclearState::object(), S::CclearState::binding(), "void", {"int8*", "int64"}, {{PTR, 0}, {I64, 0}}},
      {S::Csleep::object(), S::Csleep::binding(), "void", {"norda::QueryResources*", "int64"}, {{PTR, 0}, {I64, 1}}},
      // Only the rollback never returns.
      {S::CrollBack::object(), S::CrollBack::binding(), "void", {}, {}, 0, 0, ir::FunctionFlags::NoReturn},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated calls of the run time read.
struct Calls {
   uint8_t* state = nullptr;
   uint64_t stateSize = 0;
   QueryResources* resources = nullptr;
   int64_t milliseconds = 0;
};

TEST(ScriptRuntimeProxyTest, GeneratedCodeClearsStatesChecksTheStackSleepsAndRollsBack) {
   test::GeneratedCalls calls;
   const auto field = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   const ir::IRFunction clear = calls.define([&] {
      S::CclearState::call(field(offsetof(Calls, state), ir::Type::Ptr), field(offsetof(Calls, stateSize), ir::Type::Int64));
      return ir::IRValue::None;
   });
   const ir::IRFunction enter = calls.define([&] { return S::CenterFunction::call(calls.codegen), ir::IRValue::None; });
   const ir::IRFunction sleep = calls.define([&] {
      S::Csleep::call(field(offsetof(Calls, resources), ir::Type::Ptr), field(offsetof(Calls, milliseconds), ir::Type::Int64));
      return ir::IRValue::None;
   });
   const ir::IRFunction rollBack = calls.define([&] { return S::CrollBack::call(calls.codegen), ir::IRValue::None; });

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // A transaction of each run's own: once cancelled it stays so.
      norda::test::QueryEnvironment environment;
      norda::test::SmallQueryResources resources{environment.transaction};
      // The block is zeroed over its size, the bytes around it kept.
      for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{24}, uint64_t{1000}}) {
         SCOPED_TRACE(size);
         std::vector<uint8_t> memory(size + 2, 0xAB);
         Calls input;
         input.state = memory.data() + 1;
         input.stateSize = size;
         call(clear, &input);
         EXPECT_EQ(memory.front(), 0xAB);
         EXPECT_EQ(memory.back(), 0xAB);
         for (uint64_t i = 1; i <= size; ++i) ASSERT_EQ(memory[i], 0) << i;
      }
      // Far from the stack's end the check passes.
      Calls nothing;
      call(enter, &nothing);

      Calls sleeping;
      sleeping.resources = &resources;
      for (int64_t milliseconds : {int64_t{-5}, int64_t{0}, int64_t{2}}) {
         sleeping.milliseconds = milliseconds;
         call(sleep, &sleeping);
      }
      // A cancelled transaction ends even a long sleep at its first look.
      environment.transaction.setCanceledState(1);
      sleeping.milliseconds = std::numeric_limits<int64_t>::max();
      EXPECT_EQ(ir::test::sqlstateOf([&] { call(sleep, &sleeping); }), "57014");

      EXPECT_EQ(ir::test::sqlstateOf([&] { call(rollBack, &nothing); }), "40000");
   });
}

}
}
