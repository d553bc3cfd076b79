// The Select operator: the rows of its input for which its condition is true.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

namespace norda::algebra {

class PlanReader;

class Select final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;
   using Operator::enumerateExpressions;

   Select(std::unique_ptr<Operator>&& input, std::unique_ptr<Expression>&& condition);
   // The reading constructor: no input and no condition until read.
   explicit Select(PlanReader& reader);
   ~Select() override;

   const Expression* getCondition() const { return condition.get(); }
   std::unique_ptr<Expression>& getConditionSlot() { return condition; }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The input's rows times the condition's selectivity, at least one.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override { return input->getFDs(); }
   bool isSingleton(bool strict) const override { return !strict && input->isSingleton(false); }
   OperatorKind getKind() const override { return OperatorKind::Select; }
   // "input", then "condition".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   // The pass PredicatePushdown: merges the Selects below, moves conjuncts towards the scans and into joins, and
   // leaves the plan in the slot when it removes itself.
   void pushDown(std::unique_ptr<Operator>& slot, OptimizerContext&& context);

   std::unique_ptr<Expression> condition;
};

}
