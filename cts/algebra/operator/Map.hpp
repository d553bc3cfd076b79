// The Map operator: computes new columns per input row; the optimizer prunes, inlines and pushes its columns down chains of Maps.
#pragma once

#include "cts/algebra/aggregation/ComputedColumn.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"

#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {

class PlanReader;

// Whether Maps offer their constant, column-copy and parameter columns to the operators above.
extern Setting<bool> optimizeInlineableExpression; // optimize_inlineable_expression

class Map final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;
   using Operator::enumerateExpressions;

   using Column = ComputedColumn;

   Map(std::unique_ptr<Operator>&& input, std::vector<Column>&& values);
   // The reading constructor: no input and no columns until read.
   explicit Map(PlanReader& reader);
   ~Map() override;

   std::vector<Column>& getValues() { return values; }
   const std::vector<Column>& getValues() const { return values; }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Column for column by equal expressions over equivalent inputs, in any order.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const override;
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::Map; }
   // "input", then "values": [{"iu": ..., "value": ...}, ...].
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   // Moves columns down to the lowest Map of the chain below that lies above all it reads.
   void pushDown();
   // Removes column i by moving the last one into its place.
   void removeColumn(size_t i);

   std::vector<Column> values;
};

}
