// Tests of row limits compiled to code and run in the VM over VALUES lists, whose translator is one of the
// operator translators: the first N rows pass, and the sorts that are no plain limit are left to the sort translator.
#include "cts/codegen/querycompilation/LimitTranslator.hpp"

#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/Opcode.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::bigint;
using test::text;

// A limit of the sort's JSON fields over a VALUES list of the keys 1 .. rows.
std::string limitOf(uint64_t rows, const std::string& fields) {
   std::vector<std::pair<std::string, std::string>> values;
   for (uint64_t i = 1; i <= rows; ++i) values.emplace_back(bigint(static_cast<int64_t>(i)), text("r"));
   return R"({"operator": "sort", "input": )" + test::valuesOf(values) + R"(, "order": [], )" + fields + "}";
}

std::vector<int64_t> keysOf(const std::string& plan) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   std::vector<int64_t> keys;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      ASSERT_EQ(row.size(), 2u);
      keys.push_back(row[0].getIntegerValue(row[0].getType()));
   });
   // The root reads the columns of the VALUES list below the limit.
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   std::vector<const algebra::IU*> ius;
   for (auto* slot : slots) ius.push_back(slot->get());
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::vector<std::string>{"a", "b"});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
   test::QueryRun run;
   run.run(*query);
   // The remainder is set again by every execution.
   std::vector<int64_t> first = keys;
   keys.clear();
   run.run(*query);
   EXPECT_EQ(keys, first);
   return keys;
}

TEST(LimitTranslatorTest, TheFirstRowsPass) {
   struct Case {
      uint64_t rows;
      uint64_t count;
      std::vector<int64_t> keys;
   };
   const Case cases[] = {{3, 1, {1}}, {3, 2, {1, 2}}, {3, 3, {1, 2, 3}}, {2, 5, {1, 2}}, {0, 4, {}}, {1, 1, {1}}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.rows) + " rows, limit " + std::to_string(c.count));
      EXPECT_EQ(keysOf(limitOf(c.rows, R"("count": )" + std::to_string(c.count) + R"(, "offset": 0, "distinct": 0)")), c.keys);
   }
}

// Sorts with an offset or without a count, and every sort while the setting is off, are left to the sort
// translator, which gives their rows all the same.
TEST(LimitTranslatorTest, OtherSortsAreNotLimits) {
   struct Case {
      const char* fields;
      std::vector<int64_t> keys;
   };
   const Case cases[] = {{R"("count": 2, "offset": 1, "distinct": 0)", {2, 3}}, {R"("count": 0, "offset": 0, "distinct": 0)", {1, 2, 3}}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.fields);
      EXPECT_FALSE(LimitTranslator::handles(*algebra::PlanReader(nullptr).readPlan(limitOf(3, c.fields))));
      EXPECT_EQ(keysOf(limitOf(3, c.fields)), c.keys);
   }
   const char* limit = R"("count": 2, "offset": 0, "distinct": 0)";
   EXPECT_TRUE(LimitTranslator::handles(*algebra::PlanReader(nullptr).readPlan(limitOf(3, limit))));
   norda::test::ScopedSetting<bool> off(useOptimizedLimit, false);
   EXPECT_FALSE(LimitTranslator::handles(*algebra::PlanReader(nullptr).readPlan(limitOf(3, limit))));
   EXPECT_EQ(keysOf(limitOf(3, limit)), (std::vector<int64_t>{1, 2}));
}

// A sort without keys that skips an offset keeps the first count + offset rows: a limit of as many below it ends
// its input, with the setting on; a sort with keys reads all of its input.
TEST(LimitTranslatorTest, ASortWithoutKeysThatSkipsAnOffsetHasALimitOfItsRowsBelow) {
   struct Case {
      const char* fields;
      bool setting;
      bool limited;
      std::vector<int64_t> keys;
   };
   const Case cases[] = {{R"("count": 2, "offset": 1, "distinct": 0)", true, true, {2, 3}},
                         {R"("count": 2, "offset": 1, "distinct": 0)", false, false, {2, 3}},
                         {R"("count": 9, "offset": 4, "distinct": 0)", true, true, {5}},
                         {R"("count": 0, "offset": 1, "distinct": 0)", true, false, {2, 3, 4, 5}}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.fields) + (c.setting ? "" : ", setting off"));
      norda::test::ScopedSetting<bool> setting(useOptimizedLimit, c.setting);
      std::unique_ptr<algebra::Operator> op = algebra::PlanReader(nullptr).readPlan(limitOf(5, c.fields));
      DebugExecutionTarget target{{}, false};
      CompilationContext context{target};
      OperatorTranslator& sort = context.createOperatorTranslator(*op, context.createPipeline(0), algebra::IUSet());
      // Its one consumer has reported: the sort creates its input's translators.
      if (auto* materializing = dynamic_cast<MaterializingOperatorTranslator*>(&sort)) materializing->consumerFinished(algebra::IUSet());
      size_t limits = 0;
      for (const auto& translator : context.getTranslators()) limits += dynamic_cast<const LimitTranslator*>(translator.get()) != nullptr;
      EXPECT_EQ(limits, c.limited ? 1u : 0u);
      EXPECT_EQ(keysOf(limitOf(5, c.fields)), c.keys);
   }
}

// A pipeline armed to run again in a recursive query passes N tuples again: the limit's remainder, lock and used-up
// mark are set anew where the pipelines are armed, and nothing is emitted for another pipeline.
TEST(LimitTranslatorTest, ArmingItsPipelineForARerunSetsTheRemainderAgain) {
   std::unique_ptr<algebra::Operator> op = algebra::PlanReader(nullptr).readPlan(limitOf(3, R"("count": 2, "offset": 0, "distinct": 0)"));
   DebugExecutionTarget target{{}, false};
   CompilationContext context{target};
   Pipeline& pipeline = context.createPipeline(0);
   Pipeline& other = context.createPipeline(0);
   LimitTranslator limit(*op, context, pipeline, algebra::IUSet(), 2);
   ir::IRCodegen& builder = context.getIRBuilder();
   const ir::ParameterInfo parameters[] = {{"queryState", ir::Type::Ptr, 0}};
   ir::IRFunction step = builder.defineFunction("step", ir::Type::Void, parameters);
   builder.currentBlock = builder.createBlock("entry", step);
   CompilationContext::QueryStateScope scope(context, builder.getArgument(0));
   auto storesOf = [&](Pipeline& armed) {
      size_t before = builder.block(builder.currentBlock).instructions.size();
      limit.prepareRerun(armed);
      size_t stores = 0;
      const auto& instructions = builder.block(builder.currentBlock).instructions;
      for (size_t i = before; i < instructions.size(); ++i) stores += builder.record(instructions[i]).opcode() == ir::Opcode::Store;
      return stores;
   };
   EXPECT_EQ(storesOf(other), 0u);
   EXPECT_EQ(storesOf(pipeline), 3u);
}

}
}
