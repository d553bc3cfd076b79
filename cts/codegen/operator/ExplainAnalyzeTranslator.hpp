// The translator of EXPLAIN ANALYZE: it runs the explained plan in a pipeline of its own, drops the plan's rows,
// counts the tuples every operator of the plan hands on, collects the figures that translators report, and then
// produces the plan as JSON text, one row per line, each counted operator's object with an "analyze" member
// holding its "tuplecount" and its figures.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
      void registerMetric(const algebra::Operator& op, const std::string& name) override;
      void setMetric(const algebra::Operator& op, const std::string& name, ir::IRValue value) override;

      private:
      ExplainAnalyzeTranslator& owner;
   };

   // The plan text with a figure's place after each "tuplecount" and metric name, cut into lines: per line the
   // pieces of text between the places and the figure that follows each piece but the last.
   struct Line {
      std::vector<std::string> pieces;
      std::vector<uint32_t> counters;
   };
   void writePlanText();
   // The line as a text expression over the counters' IUs.
   std::unique_ptr<algebra::Expression> makeLineExpression(const Line& line) const;

   Pipeline& inputPipeline;
   Hooks hooks;
   // A new figure: its query-state member and the IU its value is bound to when the text is produced.
   uint32_t addFigure(const std::string& name);

   // Every counted operator with the index of its counter, and the figures reported for it by name.
   std::unordered_map<const algebra::Operator*, uint32_t> counterOf;
   std::unordered_map<const algebra::Operator*, std::map<std::string, uint32_t>> metricsOf;
   std::vector<QueryStateLayout::MemberId> figureMembers;
   std::vector<std::unique_ptr<algebra::IU>> figureIUs;
   std::vector<Line> lines;
   // The expressions of the lines, alive as long as their generated code may be asked for.
   std::vector<std::unique_ptr<algebra::Expression>> lineExpressions;
};

}
