// The operators over one input that compute nothing and pass its rows on: the optimisation barrier,
// the single-row assertion and the temporary that materialises its input.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

namespace norda::algebra {

class PlanReader;

// Keeps every optimizer pass, deduplication and the unnesting of correlated subqueries out of its input.
class OptimizationBarrier final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;

   explicit OptimizationBarrier(std::unique_ptr<Operator>&& input) : UnaryOperator(std::move(input)) {}
   // The reading constructor: no input until read.
   explicit OptimizationBarrier(PlanReader&) : UnaryOperator(nullptr) {}

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override { input->getProduced(out); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   // Correlation that the barrier's subtree cannot resolve by itself raises 0A000.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override { input->estimateCostBounds(lower, upper); }
   const FDInfo& getFDs() override { return input->getFDs(); }
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::OptimizationBarrier; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }
};

// States that its input yields at most one row; the run-time check belongs to its translator.
class AssertSingle final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;

   explicit AssertSingle(std::unique_ptr<Operator>&& input) : UnaryOperator(std::move(input)) {}
   explicit AssertSingle(PlanReader&) : UnaryOperator(nullptr) {}

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override { input->getProduced(out); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // Disappears once the input is known to yield at most one row.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const override { return input->getInlineableExpressions(); }
   // Strictly, its own run-time check proves nothing: then the input answers.
   bool isSingleton(bool strict) const override { return !strict || input->isSingleton(true); }
   OperatorKind getKind() const override { return OperatorKind::AssertSingle; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }
};

// Materialises its input so that the result can be read more than once.
class Temp final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;

   explicit Temp(std::unique_ptr<Operator>&& input) : UnaryOperator(std::move(input)) {}
   explicit Temp(PlanReader&) : UnaryOperator(nullptr) {}

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override {
      if (input) input->getProduced(out);
   }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // Passes the context on unchanged; the Temp itself stays.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) override { input->optimize(pass, input, std::move(context)); }
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override { return input->getFDs(); }
   std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const override { return input->getInlineableExpressions(); }
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   bool materializesInput() const override { return true; }
   OperatorKind getKind() const override { return OperatorKind::Temp; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }
};

}
