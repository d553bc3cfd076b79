// The translators of a script's embedded statements. An embedded plan is compiled into the function's
// own program: its pipelines (ordered in a graph of their own) take the function's state block as their
// query state, so the plan reads the script's variables there, and its root hands each row to the
// script: a statement without rows drops it, a query stores it into variables and runs its row block
// inside the plan's pipeline. The function's code runs the plan at the statement's place.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "cts/script/ScriptExecutionTarget.hpp"
#include "cts/script/StatementTranslator.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace norda::codegen {

class ConsumerContext;
class Pipeline;

namespace script {

class StatementTranslator::SQL : public StatementTranslator {
   public:
   // Creates the translators of the statement's plan, the root's by the factory (that of a statement
   // without rows when none is given).
   SQL(const norda::script::Statement::SQL& statement, TranslationContext& translationContext,
       ScriptExecutionTarget::RootTranslatorFactory rootFactory = nullptr);
   ~SQL() override;

   // Generates the plan's functions, its state initialisation and tear-down, and emits the plan's
   // execution, then what follows it.
   void translate(ConsumerContext& context) const override;

   protected:
   // Emits, in the statement's state initialisation, what the statement itself sets up at every execution.
   virtual void initializeStatementState() const {}
   // Emits what runs after the plan, in the enclosing code.
   virtual void finishStatement(ConsumerContext&) const {}
   // The pipeline whose sink is the plan's root.
   Pipeline& getRootPipeline() const { return *rootPipeline; }

   private:
   Pipeline* rootPipeline = nullptr;
   // The statement's pipelines and what they wait for; the translation adds the translators' dependencies.
   mutable PipelineDependencyGraph graph;
   // The statement's translators and pipelines among the compilation's: [first, end).
   size_t firstTranslator = 0;
   size_t endTranslator = 0;
   size_t firstPipeline = 0;
   size_t endPipeline = 0;
};

class StatementTranslator::Select final : public StatementTranslator::SQL {
   public:
   // The else branch runs in the enclosing code's pipeline.
   Select(const norda::script::Statement::Select& statement, TranslationContext& translationContext, Pipeline& pipeline);
   ~Select() override;

   // Per row, in the plan's root pipeline: the test for a second row of a one-row query, the stores of
   // the row's values into the variables and the row block.
   void consumeRow(ConsumerContext& row, const std::vector<SqlValue>& values) const;

   protected:
   void initializeStatementState() const override;
   void finishStatement(ConsumerContext& context) const override;

   private:
   const norda::script::Statement::Select& getSelect() const;

   std::unique_ptr<StatementTranslator> bodyTranslator;
   std::unique_ptr<StatementTranslator> elseTranslator;
   // True once a row came in this execution.
   std::optional<QueryStateLayout::MemberId> matchMember;
   // 0 while the iteration runs, 1 after a break, 2 after a return.
   std::optional<QueryStateLayout::MemberId> breakMember;
};

}
}
