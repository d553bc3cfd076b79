// Building the translator tree of a script: one translator per statement in statement order, nested blocks,
// nothing left alive when a translator cannot be made, children deleted first to last.
#include "cts/algebra/Const.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/script/EmbeddedPlans.hpp"
#include "cts/script/ScriptExecutionTarget.hpp"
#include "cts/script/StatementTranslator.hpp"
#include "cts/script/TranslationContext.hpp"
#include "cts/script/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace norda;
using norda::codegen::Pipeline;
using norda::codegen::script::StatementTranslator;
using norda::codegen::script::TranslationContext;
using norda::codegen::script::TranslationMapping;
using norda::script::Statement;

namespace {

// A statement that is no block; its number names it in the logs.
class Leaf final : public Statement {
   public:
   // The kind is free to choose, so a leaf can report one that belongs to another statement class,
   // such as YieldKind. The mapping tests use this to provoke a refusal.
   Leaf(uint32_t kind, int number) : kind(kind), number(number) {}
   uint32_t getKind() const override { return kind; }
   const uint32_t kind;
   const int number;
};

// What a translator was translated in.
struct Translation {
   int number;
   // Compared by address, so it tells which context the child's context was derived from.
   codegen::ConsumerContext* parent;
   bool conditional;
   // Memberwise equality lets a whole list of records be checked in one comparison, order
   // included.
   bool operator==(const Translation&) const = default;
};

// Records its translation and its destruction; a statement of kind Return ends the current block.
class RecordingTranslator final : public StatementTranslator {
   public:
   // Both vectors are held by reference and belong to the mapping. The mapping must outlive its
   // translators, because the destructor below still writes to one of them.
   RecordingTranslator(const Statement& statement, TranslationContext& context, std::vector<int>& deleted,
      std::vector<Translation>& translated)
      : StatementTranslator(statement, context), deleted(deleted), translated(translated) {}
   // Reads the number through the statement, so the statement must still exist when its translator
   // dies. The base part is intact here because a derived destructor body runs before the base
   // destructor.
   ~RecordingTranslator() override { deleted.push_back(number()); }
   void translate(codegen::ConsumerContext& context) const override {
      // Recorded before the block is ended below, so a return leaf appears in the list itself.
      translated.push_back({number(), context.getParent(), context.isConditional()});
      // Emitting a return terminates the current block, which is the signal a surrounding block
      // translator must notice before it goes on to its next child.
      if (getStatement().getKind() == Statement::ReturnKind) context.getCodeGen().getIRBuilder().retVoid();
   }

   private:
   // The static cast holds because RecordingMapping makes this class after its dynamic cast to
   // Leaf has succeeded.
   int number() const { return static_cast<const Leaf&>(getStatement()).number; }
   std::vector<int>& deleted;
   std::vector<Translation>& translated;
};

// Leaves become recording translators (the one numbered failAt throws instead); blocks go to the real mapping.
class RecordingMapping final : public TranslationMapping {
   public:
   std::unique_ptr<StatementTranslator> createStatementTranslator(const Statement& statement, TranslationContext& context,
      Pipeline& pipeline) const override {
      // Noted before the class is looked at, so requests for blocks count here too, while asked
      // below lists leaves.
      pipelines.push_back(&pipeline);
      auto* leaf = dynamic_cast<const Leaf*>(&statement);
      // The base class builds the block translator, whose children are again requested from this
      // mapping. That is how leaves inside nested blocks get recorded as well.
      if (!leaf) return TranslationMapping::createStatementTranslator(statement, context, pipeline);
      // Noted before the possible throw, so a leaf that fails shows up in asked but not in
      // deleted.
      asked.push_back(leaf->number);
      if (leaf->number == failAt) throw RuntimeException(makeSqlstate("XX000"), LocalizedString("test", "no translator"));
      return std::make_unique<RecordingTranslator>(statement, context, deleted, translated);
   }

   // The leaves given to this mapping are numbered from 1, so -1 matches none and no creation
   // fails by default.
   int failAt = -1;
   // The four logs are mutable because createStatementTranslator is const, yet has to record each
   // request.
   mutable std::vector<int> asked;
   mutable std::vector<int> deleted;
   mutable std::vector<Translation> translated;
   mutable std::vector<Pipeline*> pipelines;
};

std::unique_ptr<Statement::Block> blockOf(std::vector<std::unique_ptr<Statement>> statements) {
   return std::make_unique<Statement::Block>(std::move(statements));
}

// Numbers run on from first, so leaves(2, 2) gives the leaves 2 and 3. All of them are of kind
// SQL.
std::vector<std::unique_ptr<Statement>> leaves(int first, int count) {
   std::vector<std::unique_ptr<Statement>> result;
   for (int i = 0; i < count; ++i) result.push_back(std::make_unique<Leaf>(Statement::SQLKind, first + i));
   return result;
}

// The translators only pass the pipeline on.
struct PipelineFixture {
   codegen::CodeContainer container;
   codegen::PipelineDependencyGraph graph;
   codegen::QueryStateLayout queryState;
   // Declared last because its initializer uses the three members above, and members are
   // initialized in declaration order.
   Pipeline pipeline{graph, queryState, container, 0};
};

// The fixture is built on the first call and kept, so each call returns the same object. The tests
// rely on this when they compare pipeline addresses.
Pipeline& somePipeline() {
   static PipelineFixture fixture;
   return fixture.pipeline;
}

// The context of a function without parameters, variables or result.
struct ContextFixture {
   // Just the context is named here; the other members use their own initializers. Since members
   // are built in declaration order, interface and variables exist before target, target before
   // compilation, and all of them before context. The mapping comes from outside and has to be
   // declared before the fixture.
   explicit ContextFixture(const TranslationMapping& mapping) : context(mapping, compilation, target, plans) {}
   UDFFunctionInterface interface;
   std::vector<UDFParameter> variables;
   codegen::script::ScriptExecutionTarget target{interface, variables};
   codegen::CompilationContext compilation{target};
   codegen::script::EmbeddedPlans plans;
   TranslationContext context;
};

}

TEST(StatementTranslatorTest, EmptyBlockAsksNothing) {
   RecordingMapping mapping;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   auto block = blockOf({});
   // The outer block's translator is constructed directly rather than through the mapping, so the
   // mapping sees requests for its children and none for the block itself.
   StatementTranslator::Block translator(*block, context, somePipeline());
   EXPECT_TRUE(translator.getChildren().empty());
   EXPECT_TRUE(mapping.pipelines.empty());
   // Addresses are compared, so the translator must refer to the very statement and context it was
   // given and not to copies.
   EXPECT_EQ(&translator.getStatement(), block.get());
   EXPECT_EQ(&translator.getTranslationContext(), &context);
}

TEST(StatementTranslatorTest, ChildrenInStatementOrderWithTheSamePipeline) {
   RecordingMapping mapping;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   auto block = blockOf(leaves(1, 4));
   {
      // The inner scope ends the translator's life before the deletion order is checked below.
      StatementTranslator::Block translator(*block, context, somePipeline());
      ASSERT_EQ(translator.getChildren().size(), 4u);
      // Comparing addresses ties child i to statement i, which a check of the size alone would
      // miss.
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(&translator.getChildren()[i]->getStatement(), block->getStatements()[i].get());
      EXPECT_EQ(mapping.asked, (std::vector<int>{1, 2, 3, 4}));
      for (auto* pipeline : mapping.pipelines) EXPECT_EQ(pipeline, &somePipeline());
   }
   // The C++ standard leaves open in which order a vector destroys its elements, so this
   // expectation pins down first to last for the children.
   EXPECT_EQ(mapping.deleted, (std::vector<int>{1, 2, 3, 4}));
}

TEST(StatementTranslatorTest, NestedBlocksMakeNestedTranslatorsDeletedDepthFirst) {
   RecordingMapping mapping;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   std::vector<std::unique_ptr<Statement>> outer;
   outer.push_back(std::make_unique<Leaf>(Statement::SQLKind, 1));
   // The inner block holds leaves 2 and 3 between leaves 1 and 4, so the numbers follow the
   // depth-first order of the tree.
   outer.push_back(blockOf(leaves(2, 2)));
   outer.push_back(std::make_unique<Leaf>(Statement::SQLKind, 4));
   auto block = blockOf(std::move(outer));
   {
      StatementTranslator::Block translator(*block, context, somePipeline());
      ASSERT_EQ(translator.getChildren().size(), 3u);
      // The middle child must be a real block translator made by the base mapping. The pointer is
      // asserted before use, since the cast yields null for any other class.
      auto* inner = dynamic_cast<const StatementTranslator::Block*>(translator.getChildren()[1].get());
      ASSERT_NE(inner, nullptr);
      EXPECT_EQ(inner->getChildren().size(), 2u);
   }
   // Leaf 1 goes first, then the inner block with 2 and 3, then 4. Deleting the inner children
   // after their parent's siblings would give 1, 4, 2, 3 instead.
   EXPECT_EQ(mapping.deleted, (std::vector<int>{1, 2, 3, 4}));
}

TEST(StatementTranslatorTest, FailedCreationLeavesNoTranslatorAlive) {
   RecordingMapping mapping;
   // Leaf 3 is the second child of the inner block, so creation fails with finished translators on
   // both levels: 1 in the outer block and 2 in the inner one.
   mapping.failAt = 3;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   std::vector<std::unique_ptr<Statement>> outer = leaves(1, 1);
   // The tree is leaf 1 followed by a block of the leaves 2, 3 and 4.
   outer.push_back(blockOf(leaves(2, 3)));
   auto block = blockOf(std::move(outer));
   try {
      StatementTranslator::Block translator(*block, context, somePipeline());
      // Reached when the constructor returns normally, which would mean the exception was
      // swallowed on its way out of the inner block.
      FAIL() << "the third translator cannot be made";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(std::string(error.message.original()), "no translator");
   }
   // Creation stops at the failure: leaf 4 is not requested.
   EXPECT_EQ(mapping.asked, (std::vector<int>{1, 2, 3}));
   // Each made translator deleted exactly once: the inner block's child first, then the outer one's.
   EXPECT_EQ(mapping.deleted, (std::vector<int>{2, 1}));
}

TEST(StatementTranslatorTest, MappingChoosesTheClassByKind) {
   // The plain mapping is used here, since the recording one would take over the leaves before
   // their kind is looked at.
   TranslationMapping mapping;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   // A leaf reporting ControlKind is accepted although it is not a Control statement, because that
   // kind needs nothing from its own class.
   Leaf control(Statement::ControlKind, 0);
   // The temporary translator lives until the end of the full expression, so the raw pointer is
   // still valid for the cast and the comparison.
   EXPECT_NE(dynamic_cast<StatementTranslator::Control*>(context.createStatementTranslator(control, somePipeline()).get()),
      nullptr);
   auto block = blockOf({});
   EXPECT_NE(dynamic_cast<StatementTranslator::Block*>(context.createStatementTranslator(*block, somePipeline()).get()),
      nullptr);

   struct Case {
      uint32_t kind;
      Sqlstate state;
   };
   // The kinds of yield and of embedded statements on a statement of another class, and an unknown kind on
   // a statement that is no block.
   for (Case c : {Case{Statement::YieldKind, makeSqlstate("XX000")}, Case{Statement::SelectKind, makeSqlstate("XX000")}, Case{Statement::SQLKind, makeSqlstate("XX000")},
           Case{16, makeSqlstate("XX000")}, Case{1000, makeSqlstate("XX000")}}) {
      Leaf leaf(c.kind, 0);
      try {
         context.createStatementTranslator(leaf, somePipeline());
         // Records the failure and lets the loop go on, so one run reports each kind that was
         // wrongly accepted.
         ADD_FAILURE() << "kind " << c.kind;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, c.state) << "kind " << c.kind;
      }
   }
}

// A typed NULL fills the places where a statement needs an expression. The tests using it look at
// translator classes, so its value does not matter.
std::unique_ptr<algebra::Expression> someValue() { return algebra::Const::createNull(Type(TypeTag::Integer, true)); }

// A plain function rather than a lambda, so that each instance, such as
// isA<StatementTranslator::If>, can be stored as a Check. A null translator gives false.
template <class T>
bool isA(const std::unique_ptr<StatementTranslator>& translator) {
   return dynamic_cast<const T*>(translator.get()) != nullptr;
}

// Every kind of statement, made of its own class, gets the translator class of its kind; a statement reporting one
// of these kinds but of another class is refused rather than read as that class.
TEST(StatementTranslatorTest, EveryKindGetsTheTranslatorOfItsClass) {
   TranslationMapping mapping;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   using Make = std::function<std::unique_ptr<Statement>()>;
   using Check = std::function<bool(const std::unique_ptr<StatementTranslator>&)>;
   struct Case {
      uint32_t kind;
      // A factory is stored instead of a statement because the table is filled from an initializer
      // list, which copies its elements, and a unique_ptr cannot be copied.
      Make make;
      Check check;
   };
   // Built with push_back for the same reason: an initializer list could not hand over the owned
   // expression.
   auto values = [] {
      std::vector<std::unique_ptr<algebra::Expression>> result;
      result.push_back(someValue());
      return result;
   };
   const std::vector<Case> cases = {
      {Statement::BlockKind, [] { return blockOf({}); }, isA<StatementTranslator::Block>},
      {Statement::YieldKind, [&] { return std::make_unique<Statement::Yield>(values()); }, isA<StatementTranslator::Yield>},
      {Statement::ReturnKind, [] { return std::make_unique<Statement::Return>(someValue()); }, isA<StatementTranslator::Return>},
      {Statement::RollbackKind, [] { return std::make_unique<Statement::Rollback>(); }, isA<StatementTranslator::Rollback>},
      {Statement::EvaluateExpressionKind, [] { return std::make_unique<Statement::EvaluateExpression>(someValue()); },
         isA<StatementTranslator::EvaluateExpression>},
      {Statement::AppendStringKind, [&] { return std::make_unique<Statement::AppendString>(0, values()); }, isA<StatementTranslator::AppendString>},
      {Statement::IfKind, [] { return std::make_unique<Statement::If>(someValue(), blockOf({}), blockOf({})); }, isA<StatementTranslator::If>},
      {Statement::LoopKind,
         [] { return std::make_unique<Statement::Loop>(nullptr, someValue(), nullptr, blockOf({}), nullptr, nullptr, nullptr); },
         isA<StatementTranslator::Loop>},
      {Statement::InitializeVariableKind, [] { return std::make_unique<Statement::InitializeVariable>(0); },
         isA<StatementTranslator::InitializeVariable>},
      {Statement::ControlKind, [] { return std::make_unique<Statement::Control>(Statement::Control::Continue); }, isA<StatementTranslator::Control>},
      {Statement::ThrowKind, [] { return std::make_unique<Statement::Throw>(0, someValue()); }, isA<StatementTranslator::Throw>},
      {Statement::SprintfKind, [&] { return std::make_unique<Statement::Sprintf>(0, 10, norda::script::SprintfPattern{}, values()); },
         isA<StatementTranslator::Sprintf>},
      {Statement::DebugSleepKind, [] { return std::make_unique<Statement::DebugSleep>(someValue()); }, isA<StatementTranslator::DebugSleep>},
      {Statement::DebugPrintKind, [&] { return std::make_unique<Statement::DebugPrint>(values()); }, isA<StatementTranslator::DebugPrint>},
   };
   for (const Case& c : cases) {
      const std::unique_ptr<Statement> statement = c.make();
      // Guards the table itself. If a row named the wrong kind, the class check and the impostor
      // below would test something else, so the test stops.
      ASSERT_EQ(statement->getKind(), c.kind);
      EXPECT_TRUE(c.check(context.createStatementTranslator(*statement, somePipeline()))) << "kind " << c.kind;
      // Rollback and Control read nothing of their own class.
      if (c.kind == Statement::RollbackKind || c.kind == Statement::ControlKind) continue;
      // Same kind number, wrong class: the mapping must check the class before it casts, and
      // answer with an internal error.
      Leaf impostor(c.kind, 0);
      try {
         context.createStatementTranslator(impostor, somePipeline());
         ADD_FAILURE() << "impostor of kind " << c.kind;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("XX000")) << "kind " << c.kind;
      }
   }
}

TEST(StatementTranslatorTest, ABlockTranslatesItsChildrenInDerivedContextsUntilTheBlockIsTerminated) {
   RecordingMapping mapping;
   ContextFixture fixture(mapping);
   TranslationContext& context = fixture.context;
   std::vector<std::unique_ptr<Statement>> statements;
   statements.push_back(std::make_unique<Leaf>(Statement::SQLKind, 1));
   // The return stands in the middle, so the leaf after it shows whether translation really stops.
   statements.push_back(std::make_unique<Leaf>(Statement::ReturnKind, 2));
   statements.push_back(std::make_unique<Leaf>(Statement::SQLKind, 3));
   auto block = blockOf(std::move(statements));
   StatementTranslator::Block translator(*block, context, somePipeline());

   codegen::ir::IRCodegen builder{true};
   const auto function = builder.defineFunction("body", codegen::ir::Type::Void, {});
   // The return leaf emits into the current block, so a function with an entry block has to be in
   // place before anything is translated.
   builder.currentBlock = builder.createBlock("entry", function);
   codegen::CodeGen codegen(builder);
   // The outermost context of this test; its address is what the children's contexts must report
   // as their parent.
   codegen::ConsumerContext step(codegen);
   translator.translate(step);
   // The statement after the return is not translated.
   EXPECT_EQ(mapping.translated, (std::vector<Translation>{{1, &step, true}, {2, &step, true}}));
   EXPECT_TRUE(codegen.isBlockTerminated());

   // Drops the two records made above, so that the last check cannot be answered by them.
   mapping.translated.clear();
   StatementTranslator::Block empty(*blockOf({}), context, somePipeline());
   empty.translate(step);
   EXPECT_TRUE(mapping.translated.empty());
}
