// The early probe: tests values of the rows passing through against the hash table that a later
// join or group join, its builder, builds over its left input. It passes its input's rows on and
// defines no IUs of its own.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/OperatorReference.hpp"

#include <vector>

namespace norda::algebra {

class PlanReader;

class EarlyProbe final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using UnaryOperator::enumerateInputs;

   // One IU reference per value, in the order of the builder's keys; a null builder is not registered.
   EarlyProbe(std::unique_ptr<Operator>&& input, const std::vector<const IU*>& values, Operator* builder);
   // The reading constructor: no input, values or builder until read.
   explicit EarlyProbe(PlanReader&);
   ~EarlyProbe() override;

   const std::vector<std::unique_ptr<Expression>>& getValues() const { return values; }
   Operator* getBuilder() const { return builder.get(); }
   // The builder's hash-table keys over its left input, in key order: a join's equality keys, a
   // group join's left keys; empty for any other builder.
   static std::vector<const Expression*> getBuilderKeys(const Operator& builder);
   // The builder's left input, over which its hash table is built; null when it has none.
   static Operator* getBuilderInput(Operator& builder);

   // The input, then the builder's left input, which the probe depends on.
   void enumerateInputs(const std::function<void(Operator&)>& callback) override;
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Equal inputs and builder inputs, with the same set of (builder key, value) pairs.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // The input only; the values stay as they are.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   // A probe may drop rows, so it never promises a single row.
   bool isSingleton(bool flag) const override { return !flag && input->isSingleton(false); }
   OperatorKind getKind() const override { return OperatorKind::EarlyProbe; }
   // "input", "values", "builder" (the builder's operator id), all required.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   std::vector<std::unique_ptr<Expression>> values;
   OperatorReference builder;
};

}
