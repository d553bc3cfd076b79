// Tests of the stateful and materializing translator bases: the query-state entry registered on construction
// or later, the consumers counted down to the building of the inputs, embedded and standalone translators, the
// input pipeline the driven one waits for, the early release of the result, and the trace-region guard.
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "ir/IRCodegen.hpp"
#include "infra/util/Setting.hpp"
#include "QueryRunSupport.hpp"
#include "rts/runtime/query/Profile.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace norda::codegen::test {
namespace {

// Counts what the bases ask of it.
class RecordingMaterializer final : public UnaryMaterializingOperatorTranslator {
   public:
   // The Int64 state type makes the base reserve an eight-byte entry in the query state. The
   // consumers argument is the number of consumerFinished reports the base waits for before it
   // calls allConsumersRegistered.
   RecordingMaterializer(const algebra::Operator& op, CompilationContext& context, Pipeline& driven, int32_t consumers)
      : UnaryMaterializingOperatorTranslator(ir::Type(ir::Type::Int64), "materialized", op, context, driven, 0, 0, consumers) {}

   void consume(ConsumerContext&) override {}
   void produceMaterializedResult(PipelineContext&, const algebra::IUMapping* mapping) override {
      ++produced;
      producedWithMapping = mapping != nullptr;
   }
   // Should run once per translator, when the last expected consumer has reported, so built acts
   // as a check on the base's countdown.
   void allConsumersRegistered() override { ++built; }
   void resetMaterializedResult() override { ++resets; }

   // Hands out the base's own input pipeline so that a test can put a source translator into it or
   // ask whether a rerun set contains it.
   Pipeline& getInput() const { return inputPipeline; }
   int built = 0, resets = 0, produced = 0;
   // Starts as true so that a later false can only come from a call to produceMaterializedResult
   // with a null mapping, not from a call that did not happen.
   bool producedWithMapping = true;
};

// A consumer that only occupies its pipeline's first place.
class Consumer final : public OperatorTranslator {
   public:
   using OperatorTranslator::OperatorTranslator;
   void consume(ConsumerContext&) override {}
};

// The source of a pipeline whose data change between the steps of an iteration when its operator is the
// changed one.
class Source final : public OperatorTranslator {
   public:
   using OperatorTranslator::OperatorTranslator;
   void consume(ConsumerContext&) override {}
   // Operators are matched by address, so an equal-looking operator from another plan does not
   // count as the changed one. On a match the source adds its own pipeline through forceRerun, and
   // the true result tells the caller that the subtree is affected.
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override {
      if (&changed != &op) return false;
      forceRerun(set);
      return true;
   }
};

class MaterializingOperatorTranslatorTest : public ::testing::Test {
   protected:
   // The members are declared in order of dependence: the context is built on the target, and
   // translators made in the tests refer to the operator and the context. Destruction runs in
   // reverse, so the plan outlives both.
   std::unique_ptr<algebra::Operator> op = algebra::PlanReader(nullptr).readPlan(valuesOf({{bigint(1), nullText()}}));
   DebugExecutionTarget target{{}, false};
   CompilationContext context{target};
};

// A materializing translator over a map whose input, a VALUES list, has a source translator in the input
// pipeline; embedded ones sit behind a consumer in the driven pipeline.
class MaterializingRerunTest : public MaterializingOperatorTranslatorTest {
   protected:
   std::unique_ptr<algebra::Operator> map = algebra::PlanReader(nullptr).readPlan(
      R"({"operator": "map", "input": )" + valuesOf({{bigint(1), nullText()}}) + R"(, "values": [{"iu": ["c", ["BigInt"]], "value": )" +
      bigint(2) + "}]}");
   // enumerateInputs reports through a callback, so the pointer is carried out of the lambda. A
   // map has one input; with several the last would win, and with none the dereference would be
   // invalid.
   const algebra::Operator& input() const {
      const algebra::Operator* found = nullptr;
      map->enumerateInputs([&](const algebra::Operator* each) { found = each; });
      return *found;
   }
   Pipeline& driven = context.createPipeline(0);
};

// The changed operator passed here is op from the base fixture. It is a VALUES list like the map's
// input but a separate object, so Source answers false and the materializer must neither add a
// pipeline nor reset its result.
TEST_F(MaterializingRerunTest, ASubtreeThatDoesNotReadTheChangedOperatorAddsNothing) {
   RecordingMaterializer translator(*map, context, driven, 1);
   Source source(input(), context, translator.getInput(), algebra::IUSet());
   RerunSet set;
   EXPECT_FALSE(translator.collectPipelinesForRerun(set, *op));
   EXPECT_TRUE(set.getPipelines().empty());
   EXPECT_EQ(translator.resets, 0);
}

TEST_F(MaterializingRerunTest, AnInputReadingTheChangedOperatorRebuildsTheResultAndRunsBothPipelinesAgain) {
   RecordingMaterializer translator(*map, context, driven, 1);
   Source source(input(), context, translator.getInput(), algebra::IUSet());
   // Constructing Source is enough to register it in the context under its operator; no separate
   // call is made.
   EXPECT_EQ(context.lookupTranslator(input()), &source);
   RerunSet set;
   EXPECT_TRUE(translator.collectPipelinesForRerun(set, input()));
   EXPECT_TRUE(set.contains(driven));
   EXPECT_TRUE(set.contains(translator.getInput()));
   // The reset is counted after collecting alone; apply has not been called on the set at this
   // point.
   EXPECT_EQ(translator.resets, 1);
}

// Runs all four combinations of embedded and reuse. Only the round with embedded true and reuse
// false may pull the input pipeline in; in the other three the driven pipeline alone has to be
// there.
TEST_F(MaterializingRerunTest, ForcingARerunReachesTheInputsOnlyOfAnEmbeddedTranslatorThatKeepsNoResults) {
   for (bool embedded : {false, true}) {
      for (bool reuse : {false, true}) {
         SCOPED_TRACE(testing::Message() << embedded << reuse);
         norda::test::ScopedSetting<bool> setting(materializingOperatorReuseResults, reuse);
         // Every round gets its own context, so pipelines and registered translators of an earlier
         // round cannot affect the next one.
         CompilationContext fresh{target};
         Pipeline& pipeline = fresh.createPipeline(0);
         std::optional<Consumer> consumer;
         // The consumer has to be created before the translator: taking the first place in the
         // pipeline is what makes the translator embedded. The optional keeps it alive until the
         // end of the round.
         if (embedded) consumer.emplace(*op, fresh, pipeline, algebra::IUSet());
         RecordingMaterializer translator(*map, fresh, pipeline, 1);
         Source source(input(), fresh, translator.getInput(), algebra::IUSet());
         RerunSet set;
         translator.forceRerun(set);
         EXPECT_TRUE(set.contains(pipeline));
         EXPECT_EQ(set.contains(translator.getInput()), embedded && !reuse);
      }
   }
}

TEST_F(MaterializingRerunTest, ArmingThePipelinesEmptiesTheResultBeforeItsInputRunsAgain) {
   RecordingMaterializer translator(*map, context, driven, 1);
   ir::IRCodegen& builder = context.getIRBuilder();
   const ir::ParameterInfo parameters[] = {{"queryState", ir::Type::Ptr, 0}};
   // Applying a rerun set emits code, so the builder needs a current block inside a function whose
   // first argument is the query-state pointer.
   builder.currentBlock = builder.createBlock("entry", builder.defineFunction("step", ir::Type::Int64, parameters));
   RerunSet onlyDriven;
   onlyDriven.addPipeline(driven);
   onlyDriven.apply(builder.getArgument(0));
   // Arming only the driven pipeline must leave the result alone: its input does not run again, so
   // there would be nothing to refill it from.
   EXPECT_EQ(translator.resets, 0);
   RerunSet both;
   both.addPipeline(translator.getInput());
   // resets counts calls made while code is generated; the step function itself is never run.
   // Arming the input pipeline has to trigger the reset, since a second run would otherwise add to
   // the old result.
   both.apply(builder.getArgument(0));
   EXPECT_EQ(translator.resets, 1);
}

TEST_F(MaterializingRerunTest, APipelineJoinsTheSetWithThePipelinesThatRunInsideIt) {
   Pipeline& linked = context.createPipeline(0);
   Pipeline& nested = context.createPipeline(0);
   linked.linkInto(driven);
   nested.nestInto(linked);
   RerunSet set;
   set.addPipeline(driven);
   set.addPipeline(driven);
   // The driven pipeline brings in the one linked into it and, through that, the one nested a
   // level deeper, which makes three. The second addPipeline call adds no duplicates.
   EXPECT_EQ(set.getPipelines().size(), 3u);
   EXPECT_TRUE(set.contains(nested));
}

TEST_F(MaterializingOperatorTranslatorTest, TheInputsAreBuiltWhenTheLastConsumerHasReported) {
   Pipeline& driven = context.createPipeline(0);
   RecordingMaterializer translator(*op, context, driven, 3);
   EXPECT_FALSE(translator.isInConsumerPipeline());
   std::vector<std::unique_ptr<algebra::IU>> ius;
   for (int i = 0; i < 3; ++i) ius.push_back(std::make_unique<algebra::IU>(Type(TypeTag::BigInt, false)));
   for (int i = 0; i < 3; ++i) {
      // Checked before each report: with three consumers the count must still be zero after the
      // first and the second, and only the third report may raise it to one.
      EXPECT_EQ(translator.built, 0);
      algebra::IUSet required;
      required.insert(ius[i].get());
      translator.consumerFinished(required);
   }
   EXPECT_EQ(translator.built, 1);
   // The required units are the union over all reports; each consumer asked for a different one,
   // so a base that kept only the last set would fail here.
   for (const auto& iu : ius) EXPECT_TRUE(translator.getRequiredIUs().contains(iu.get()));
   // A report after the last one builds nothing again.
   translator.consumerFinished(algebra::IUSet());
   EXPECT_EQ(translator.built, 1);
}

// The counterpart of the standalone case: the consumer already occupies the driven pipeline when
// the translator is created, and this order alone decides the answer of isInConsumerPipeline.
TEST_F(MaterializingOperatorTranslatorTest, ATranslatorCreatedInItsConsumersPipelineIsEmbedded) {
   Pipeline& driven = context.createPipeline(0);
   Consumer consumer(*op, context, driven, algebra::IUSet());
   RecordingMaterializer translator(*op, context, driven, 1);
   EXPECT_TRUE(translator.isInConsumerPipeline());
   EXPECT_TRUE(driven.hasDriver());
}

TEST_F(MaterializingOperatorTranslatorTest, TheDrivenPipelineWaitsForTheInputPipelineWhoseSinkIsTheTranslator) {
   Pipeline& driven = context.createPipeline(0);
   uint32_t stateBefore = context.getQueryState().getSize();
   RecordingMaterializer translator(*op, context, driven, 1);
   // The size is read after the driven pipeline exists, so its run flag is already counted. The
   // bound is a minimum because the new input pipeline and alignment may add bytes beyond the
   // eight of the Int64 entry.
   EXPECT_GE(context.getQueryState().getSize(), stateBefore + 8);
   Pipeline& input = translator.getInput();
   EXPECT_NE(&input, &driven);
   ASSERT_FALSE(input.getTranslators().empty());
   EXPECT_EQ(input.getTranslators().front(), &translator);
   EXPECT_EQ(translator.getInputPipelines(), std::vector<Pipeline*>{&input});
   // Kept as a reference so that the checks after declarePipelineDependencies see the graph as it
   // is then, not a copy from before.
   const auto& dependencies = context.getDependencyGraph().getDependencies();
   // Recorded once every translator exists.
   EXPECT_TRUE(dependencies.count(&driven) == 0 || dependencies.at(&driven).count(&input) == 0);
   translator.declarePipelineDependencies();
   // An assertion that stops the test, because at() on a missing key in the next line would throw.
   ASSERT_EQ(dependencies.count(&driven), 1u);
   EXPECT_EQ(dependencies.at(&driven).count(&input), 1u);
}

TEST_F(MaterializingOperatorTranslatorTest, DrivingThePipelineProducesTheResultWithoutAMapping) {
   Pipeline& driven = context.createPipeline(0);
   RecordingMaterializer translator(*op, context, driven, 1);
   PipelineContext pipelineContext(context, driven);
   translator.drivePipeline(pipelineContext);
   EXPECT_EQ(translator.produced, 1);
   EXPECT_FALSE(translator.producedWithMapping);
}

TEST_F(MaterializingOperatorTranslatorTest, TheResultIsReleasedAtTheEndOfTheDrivenPipelineUnlessResultsAreReused) {
   for (bool reuse : {false, true}) {
      SCOPED_TRACE(reuse);
      norda::test::ScopedSetting<bool> setting(materializingOperatorReuseResults, reuse);
      Pipeline& driven = context.createPipeline(0);
      RecordingMaterializer translator(*op, context, driven, 1);
      PipelineContext ofInput(context, translator.getInput());
      // Cleaning up the input pipeline must not release the result, since the driven pipeline has
      // yet to read it.
      translator.cleanUpPipeline(ofInput);
      EXPECT_EQ(translator.resets, 0);
      PipelineContext ofDriven(context, driven);
      translator.endPipeline(ofDriven);
      EXPECT_EQ(translator.resets, 0);
      translator.cleanUpPipeline(ofDriven);
      // Of the three calls only the clean-up of the driven pipeline may release the result: the
      // count goes from zero to one without reuse and stays zero with it.
      EXPECT_EQ(translator.resets, reuse ? 0 : 1);
   }
}

TEST_F(MaterializingOperatorTranslatorTest, AStatefulTranslatorRegistersItsStateLaterWhenBuiltWithTheVoidType) {
   class Late final : public StatefulOperatorTranslator {
      public:
      using StatefulOperatorTranslator::StatefulOperatorTranslator;
      void consume(ConsumerContext&) override {}
      // Makes the base's optional entry visible: it is empty until registerState has run.
      bool hasState() const { return stateEntry.has_value(); }
   };
   Pipeline& pipeline = context.createPipeline(0);
   // The Void type tells the base to register nothing on construction, for translators that learn
   // the layout of their state later.
   Late translator(ir::Type(ir::Type::Void), "late", *op, context, pipeline, algebra::IUSet());
   EXPECT_FALSE(translator.hasState());
   uint32_t before = context.getQueryState().getSize();
   translator.registerState(ir::Type(ir::Type::Int64).arrayOf(4), "groupBy");
   EXPECT_TRUE(translator.hasState());
   // Four Int64 elements take 32 bytes; alignment may add more, hence the lower bound.
   EXPECT_GE(context.getQueryState().getSize(), before + 32);
}

TEST(ProfileTraceScopeTest, WithoutProfilingTheScopeEmitsNothing) {
   // A precondition rather than the subject of the test: if profiling were on, the scope would be
   // expected to emit code.
   ASSERT_FALSE(norda::Profile::collectProfile());
   ir::IRCodegen builder(true);
   builder.currentBlock = builder.createBlock("entry", builder.defineFunction("f", ir::Type::Int64, {}));
   CodeGen codegen(builder);
   size_t before = builder.stream.size();
   { ProfileTraceScope scope(codegen, "build hash table"); }
   EXPECT_EQ(builder.stream.size(), before);
}

TEST(ProfileTraceScopeTest, WithProfilingTheScopeBracketsItsCodeWithTheRegionsCalls) {
   norda::test::TemporaryDirectory directory;
   // Setting a profile file is what turns profiling on here. The setting is declared after the
   // directory, so it is restored before the directory is removed.
   norda::test::ScopedSetting<std::string> profiling(profileFile, (directory.path / "trace.txt").string());
   norda::test::QueryEnvironment environment{4, 3};
   norda::test::CurrentTransactionScope current{&environment.transaction};
   ir::IRCodegen builder(true);
   builder.currentBlock = builder.createBlock("entry", builder.defineFunction("f", ir::Type::Int64, {}));
   CodeGen codegen(builder);
   size_t before = builder.stream.size();
   size_t inside = 0;
   {
      ProfileTraceScope scope(codegen, "aggregate groups");
      inside = builder.stream.size();
      // The opening call is emitted by the constructor and the closing one by the destructor, so
      // the stream has to grow once here and once more after the block.
      EXPECT_GT(inside, before);
   }
   EXPECT_GT(builder.stream.size(), inside);
}

}
}
