// Tests of the counted construction of a query state: the teardown undoes exactly the construction steps that
// finished, the latest first and the visits of one step in visit order; visits without construction code join the
// next step, and those after the last step with code are torn down after a complete construction.
#include "cts/codegen/querycompilation/ConstructionSteps.hpp"

#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace norda::codegen {
namespace {

TEST(ConstructionStepsTest, TheTeardownUndoesTheFinishedStepsLatestFirst) {
   // Visits 1 and 3 construct (and fail when asked to), 2 and 4 only tear down; each teardown appends its number.
   const bool constructs[] = {true, false, true, false};
   DebugExecutionTarget target{{}, false};
   CompilationContext context{target};
   QueryStateLayout& state = context.getQueryState();
   const QueryStateLayout::MemberId log = state.declareMember("log", ir::Type::Int64);
   ConstructionSteps steps(context);
   ir::IRCodegen& ir = context.getIRBuilder();
   CodeGen& codegen = context.getCodeGen();

   const ir::ParameterInfo initializeParameters[] = {{"queryState", ir::Type::Ptr, 0}, {"failAt", ir::Type::Int64, 0}};
   const ir::IRFunction initialize = ir.defineFunction("initialize", ir::Type::Void, initializeParameters);
   ir.currentBlock = ir.createBlock("entry", initialize);
   {
      CompilationContext::QueryStateScope scope(context, ir.getArgument(0));
      steps.beginConstruction();
      for (int64_t visit = 1; visit <= 4; ++visit)
         steps.construct([&] {
            if (!constructs[visit - 1]) return;
            IfBuilder fails(values::RawValue{&codegen, ir.eq(ir.getArgument(1), ir.constInt64(visit))});
            proxy::RuntimeException::CthrowDiv0::call(codegen);
         });
      steps.endConstruction();
      ir.retVoid();
   }
   const ir::ParameterInfo tearDownParameters[] = {{"queryState", ir::Type::Ptr, 0}};
   const ir::IRFunction tearDown = ir.defineFunction("tearDown", ir::Type::Void, tearDownParameters);
   ir.currentBlock = ir.createBlock("entry", tearDown);
   {
      CompilationContext::QueryStateScope scope(context, ir.getArgument(0));
      steps.beginDestruction();
      for (int64_t visit = 1; visit <= 4; ++visit)
         steps.destruct([&] {
            ir::IRValue logged = state.emitLoad(values::RawValue{&codegen, context.getQueryStatePointer()}, log).value;
            state.emitStore(values::RawValue{&codegen, context.getQueryStatePointer()}, log, values::RawValue{&codegen, ir.add(ir.mul(logged, ir.constInt64(10)), ir.constInt64(visit))});
         });
      steps.endDestruction();
      ir.retVoid();
   }
   VMBackend backend{Backend::nullResolver};
   backend.compile(ir, {initialize, tearDown}, nullptr);

   struct Case {
      int64_t failAt;
      // The teardowns' numbers in the order they ran.
      int64_t log;
   };
   // Complete: step 3 (the trailing visit 4), step 2 (visits 2 and 3), step 1; a failure in visit 1 leaves nothing
   // to undo, one in visit 3 leaves step 1.
   for (const Case& c : {Case{0, 4231}, Case{1, 0}, Case{3, 1}}) {
      SCOPED_TRACE(c.failAt);
      std::vector<uint64_t> block((state.getSize() + 7) / 8 + 1, 0);
      test::runOnVMThread([&] {
         bool failed = false;
         try {
            test::callLambda<uint8_t>(backend, initialize, static_cast<void*>(block.data()), c.failAt);
         } catch (const RuntimeException&) {
            failed = true;
         }
         EXPECT_EQ(failed, c.failAt != 0);
         test::callLambda<uint8_t>(backend, tearDown, static_cast<void*>(block.data()));
      });
      int64_t logged;
      std::memcpy(&logged, reinterpret_cast<const char*>(block.data()) + state.getOffset(log), sizeof(logged));
      EXPECT_EQ(logged, c.log);
   }
}

}
}
