// The root of every compiled plan: the result columns a statement delivers, and the detection of a
// constant one-row result that needs no generated code.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <optional>
#include <string>
#include <vector>

namespace norda {
class SqlValue;
}

namespace norda::algebra {

class ExecutionTarget final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // One IURef output per IU, in order.
   ExecutionTarget(std::unique_ptr<Operator>&& input, bool producesRows, std::vector<const IU*> ius, std::vector<std::string>&& names);
   ExecutionTarget(std::unique_ptr<Operator>&& input, bool producesRows, std::vector<std::unique_ptr<Expression>>&& outputs, std::vector<std::string>&& names);
   // The reading constructor: no input, outputs or names until read.
   ExecutionTarget();
   ~ExecutionTarget() override;

   bool getProducesRows() const { return producesRows; }
   const std::vector<std::unique_ptr<Expression>>& getOutputs() const { return outputs; }
   const std::vector<std::string>& getOutputNames() const { return outputNames; }

   // The slot whose expression computes each output, when the input is a one-row VALUES without input.
   std::optional<std::vector<std::unique_ptr<Expression>*>> getConstantOutputExpressions();
   // The result row when every output is a constant that evaluates without error.
   std::optional<std::vector<SqlValue>> tryEvaluateConstantResult();

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   // A root cannot stand in a correlated subquery.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override { input->estimateCostBounds(lower, upper); }
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::ExecutionTarget; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   bool producesRows = false;
   std::vector<std::unique_ptr<Expression>> outputs;
   std::vector<std::string> outputNames;
};

}
