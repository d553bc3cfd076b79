// Tests of the proxies of the run-time functions about the running query: their signatures and bindings, generated
// code (VM and machine code) that runs a generated worker for a worker state, and generated code that raises the
// error it was handed, with and without detail and hint.
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "GeneratedFunctionTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::QueryRuntime;
constexpr uint8_t I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(QueryRuntimeProxyTest, SignaturesAndTheNeverReturningRaise) {
   const test::ProxyRow rows[] = {
      {P::CsetLastPipelineReached::object(), P::CsetLastPipelineReached::binding(), "void", {}, {}},
      {P::CcheckForCancelation::object(), P::CcheckForCancelation::binding(), "void", {"norda::QueryResources*"}, {{PTR, 0}}},
      {P::CwaitForLockBit::object(), P::CwaitForLockBit::binding(), "void", {"norda::QueryResources*", "int64*"}, {{PTR, 0}, {PTR, 0}}},
      {P::CspinlockPointer::object(), P::CspinlockPointer::binding(), "int8*", {"int8*"}, {{PTR, 0}}},
      {P::CexecutePerContext::object(), P::CexecutePerContext::binding(), "void",
       {"norda::QueryResources*", "int8*", "norda::ThreadStateContainer*", "int8*", "int8*"}, {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}},
      // The state is unsigned; only the raise is declared as never returning.
      {P::CthrowException::object(), P::CthrowException::binding(), "void", {"int32", "data128", "data128", "data128"},
       {{I32, 0}, {D128, 0}, {D128, 0}, {D128, 0}}, 0, 0, ir::FunctionFlags::NoReturn},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// f(resources, query state, container) runs the generated worker(query state, thread state), which adds the query
// state's number to its state's, through the run time.
TEST(QueryRuntimeProxyTest, GeneratedCodeRunsAGeneratedWorkerForAWorkerState) {
   const ir::Type pointer(ir::Type::Ptr), i64(ir::Type::Int64);
   test::Generated function(i64, {pointer, pointer, pointer}, [&](CodeGen& codegen, std::vector<values::RawValue>& arguments) {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      ir::IRFunction worker;
      {
         values::RawValue queryState, threadState;
         const FunctionArgument parameters[] = {{pointer, "queryState", &queryState}, {pointer, "threadState", &threadState}};
         FunctionHelper helper(codegen, "parallelLoopWorker", ir::Type(), parameters);
         ir.store(i64, threadState.value, ir.add(ir.load(i64, threadState.value, {}), ir.load(i64, queryState.value, {})), {});
         codegen.retVoid();
         worker = helper.finish();
      }
      static const char name[] = "test-per-context";
      P::CexecutePerContext::call(arguments[0], arguments[1], arguments[2], values::RawValue{&codegen, ir.constPtr(name)},
                                  values::RawValue{&codegen, ir.functionRef(worker)});
      return values::RawValue{&codegen, ir.constInt64(0)};
   });
   // One slot, so that the worker runs on the calling thread: the run on a query task's workers is the run time's.
   norda::test::SpoolingQuery query{87};
   for (size_t backend = 0; backend < 2; ++backend) {
      SCOPED_TRACE(backend == 0 ? "VM" : "machine code");
      ThreadStateContainer* container = ThreadStateContainer::create(query.resources, 8, false, {});
      auto* state = static_cast<int64_t*>(ThreadStateContainer::accessThreadState(container, 0));
      *state = 100;
      int64_t number = 7;
      function.runOn<int64_t>(backend, static_cast<QueryResources*>(&query.resources), static_cast<void*>(&number), container);
      EXPECT_EQ(*state, 107);
      ThreadStateContainer::destroy(query.resources, container);
   }
}

// What the generated raise reads: the packed state and the three strings.
struct Raise {
   uint32_t state = 0;
   RuntimeString message;
   RuntimeString detail = RuntimeString::nullMarker();
   RuntimeString hint = RuntimeString::nullMarker();
};

TEST(QueryRuntimeProxyTest, GeneratedCodeRaisesTheStateAndTextsItWasHanded) {
   test::GeneratedCalls calls;
   const ir::IRFunction raise = calls.define([&] {
      P::CthrowException::call(calls.load(offsetof(Raise, state), ir::Type::Int32), calls.load(offsetof(Raise, message), ir::Type::Data128),
                               calls.load(offsetof(Raise, detail), ir::Type::Data128), calls.load(offsetof(Raise, hint), ir::Type::Data128));
      return ir::IRValue::None;
   });

   const std::string longMessage = "a message longer than the twelve bytes a string holds inline";
   const std::string longDetail = "Der Schlüssel (x)=(1) kommt mehr als einmal vor, über zwölf Bytes.";
   // Absent (nullopt): the null marker is handed over and the error has no such text.
   struct Case {
      Sqlstate state;
      std::string message;
      std::optional<std::string> detail;
      std::optional<std::string> hint;
   };
   const Case cases[] = {
      {makeSqlstate("22012"), "too big", std::nullopt, std::nullopt},
      {makeSqlstate("P0001"), longMessage, longDetail, "a hint"},
      {makeSqlstate("XX000"), "", std::nullopt, "twelve bytes"},
      // A text of no bytes is not the marker: the detail is there, empty.
      {makeSqlstate("23505"), "twelve bytes", "", std::nullopt},
   };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         SCOPED_TRACE("\"" + c.message + "\"");
         Raise input;
         input.state = static_cast<uint32_t>(c.state);
         input.message = RuntimeString::view(c.message.data(), static_cast<uint32_t>(c.message.size()));
         if (c.detail) input.detail = RuntimeString::view(c.detail->data(), static_cast<uint32_t>(c.detail->size()));
         if (c.hint) input.hint = RuntimeString::view(c.hint->data(), static_cast<uint32_t>(c.hint->size()));
         std::optional<RuntimeException> raised;
         try {
            call(raise, &input);
         } catch (const RuntimeException& error) {
            raised = error;
         }
         ASSERT_TRUE(raised.has_value());
         EXPECT_EQ(raised->state, c.state);
         EXPECT_EQ(raised->message.original(), c.message);
         // The texts are taken as they are, not looked up for translation.
         EXPECT_EQ(raised->message.localized(), c.message);
         EXPECT_EQ(raised->detail.empty(), !c.detail.has_value());
         EXPECT_EQ(raised->detail.original(), c.detail.value_or(""));
         EXPECT_EQ(raised->hint.empty(), !c.hint.has_value());
         EXPECT_EQ(raised->hint.original(), c.hint.value_or(""));
      }
   });
}

}
}
