// The translator of EXPLAIN ANALYZE: it runs the explained plan in a pipeline of its own, drops the plan's rows,
// counts the tuples every operator of the plan hands on, and then produces the plan as JSON text, one row per
// line, each counted operator's object with an "analyze" member holding its "tuplecount".
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace norda::codegen {

class ExplainAnalyzeTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // Installs the counting hooks, then creates the translators of the explained plan (below its execution
   // target) in the input pipeline, so that every tuple they hand on is counted; writes the plan text.
   ExplainAnalyzeTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   ~ExplainAnalyzeTranslator() override;

   // The counters start at zero in every execution.
   void initializeQueryState(InitialState&) override;
   // The explained plan's rows are dropped.
   void consume(ConsumerContext&) override {}
   void declarePipelineDependencies() override;
   // One serial worker hands on one row per line of the plan text, the counters written into it.
   void drivePipeline(PipelineContext& context) override;

   private:
   class Hooks final : public CompilationContext::AnalysisHooks {
      public:
      explicit Hooks(ExplainAnalyzeTranslator& owner) : owner(owner) {}
      void tupleProduced(const algebra::Operator& op, Pipeline& pipeline) override;

      private:
      ExplainAnalyzeTranslator& owner;
   };

   // The plan text with a counter's place after each "tuplecount", cut into lines: per line the pieces of
   // text between the places and the counter that follows each piece but the last.
   struct Line {
      std::vector<std::string> pieces;
      std::vector<uint32_t> counters;
   };
   void writePlanText();
   // The line as a text expression over the counters' IUs.
   std::unique_ptr<algebra::Expression> makeLineExpression(const Line& line) const;

   Pipeline& inputPipeline;
   Hooks hooks;
   // Every counted operator with the index of its counter.
   std::unordered_map<const algebra::Operator*, uint32_t> counterOf;
   // One query-state member per counter, and the IU its value is bound to when the text is produced.
   std::vector<QueryStateLayout::MemberId> counterMembers;
   std::vector<std::unique_ptr<algebra::IU>> counterIUs;
   std::vector<Line> lines;
   // The expressions of the lines, alive as long as their generated code may be asked for.
   std::vector<std::unique_ptr<algebra::Expression>> lineExpressions;
};

}
