// The operators that plans read from JSON may hold for testing: printing named values per row, and
// restricting the IUs visible above a subplan.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <string>
#include <vector>

namespace norda::algebra {

class PlanReader;

// Passes its input's rows on; its generated code prints the named outputs of each row.
class DebugPrint final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // The reading constructor: no input, no outputs until read.
   explicit DebugPrint(PlanReader& reader);
   ~DebugPrint() override;

   const std::vector<std::string>& getOutputNames() const { return outputNames; }
   const std::vector<std::unique_ptr<Expression>>& getOutput() const { return output; }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override { input->getProduced(out); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   // Unnests the input, then reads the outer IUs' replacements in the outputs.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Optimizes the outputs only: the plan below is translated as it was read.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   // The printing adds the input's lower bound to the upper one.
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override { return input->getFDs(); }
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::DebugPrint; }
   // "outputNames", "output", "input", all required.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   std::vector<std::string> outputNames;
   std::vector<std::unique_ptr<Expression>> output;
};

// Makes visible above it only the IUs its values read.
class Project final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // The reading constructor: no input, no values until read.
   explicit Project(PlanReader& reader);
   ~Project() override;

   const std::vector<std::unique_ptr<Expression>>& getValues() const { return values; }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   // The first IU each value reads.
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   // Unnests the input and keeps the outer IUs' replacements visible.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Optimizes the input only.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override { input->estimateCostBounds(lower, upper); }
   const FDInfo& getFDs() override { return input->getFDs(); }
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::Project; }
   // "input", "values", both required; a value that reads no IU is refused.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   std::vector<std::unique_ptr<Expression>> values;
};

}
