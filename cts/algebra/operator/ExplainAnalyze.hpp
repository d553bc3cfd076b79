// The operator over a plan run under EXPLAIN ANALYZE: it yields the plan annotated with tuple counts as text.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <vector>

namespace norda::algebra {

class PlanReader;

// Reports no input, so that the optimizer and the walks over owned inputs leave the explained plan alone.
class ExplainAnalyze final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;

   // Takes the explained plan over and defines the plan column.
   explicit ExplainAnalyze(std::unique_ptr<Operator>&& input);
   // The reading constructor: no input and no plan column until read.
   explicit ExplainAnalyze(PlanReader&);
   ~ExplainAnalyze() override;

   const IU* getPlanIU() const { return plan.get(); }
   // Every operator of the explained plan once, each before its inputs, without execution targets.
   std::vector<const Operator*> getTupleCountOperators() const;

   void enumerateInputs(const SlotCallback&) override {}
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { out.push_back(&plan); }
   // A correlated use is joined with the domain of the outer IUs.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const override { return OperatorKind::ExplainAnalyze; }
   // "input", then "plan".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   std::unique_ptr<IU> plan;
};

}
