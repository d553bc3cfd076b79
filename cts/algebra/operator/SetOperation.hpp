// UNION, INTERSECT and EXCEPT, with and without ALL: n-ary operators whose output columns are fed
// position by position by one column of each input; nested compatible set operations merge into one.
#pragma once

#include "cts/algebra/Operator.hpp"

#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class PlanReader;

class SetOperation : public Operator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;
   // Entry c is the column reference an input contributes to output column c.
   using ValueList = std::vector<std::unique_ptr<Expression>>;

   class Union;
   class UnionAll;
   class Intersect;
   class IntersectAll;
   class Except;
   class ExceptAll;

   ~SetOperation() override;

   std::vector<std::unique_ptr<Operator>>& getInputs() { return input; }
   const std::vector<std::unique_ptr<Operator>>& getInputs() const { return input; }
   const std::vector<std::unique_ptr<IU>>& getIUs() const { return ius; }
   const std::vector<ValueList>& getValues() const { return values; }
   const std::vector<const Collator*>& getCollates() const { return collates; }

   // Merges the set operation at the position into this one; false, with nothing changed, when a
   // column's collation differs from that of the child column it reads.
   bool flattenInput(size_t position);
   // True for the kinds without ALL.
   virtual bool eliminatesDuplicates() const = 0;

   void enumerateInputs(const SlotCallback& callback) override;
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Each input unnests with a child state; the outer values become extra output columns.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Column for column by collation and equal values over equivalent inputs, in any column order.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   // The kind and the inputs' signatures; value lists and collations are left to the mapping.
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // Merges nested set operations, optimizes the inputs and applies the kind's reordering or pruning.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override;
   // "input", "ius", "values", "collates".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   protected:
   // One new IU per column of the first input's list, with its type; every input's list has one
   // IU per output column.
   SetOperation(std::vector<std::unique_ptr<Operator>>&& inputs, const std::vector<std::vector<const IU*>>& columns, std::vector<const Collator*>&& collates);
   SetOperation();

   private:
   // The kinds' optimizer steps around the shared one.
   void mergeInputs();
   void optimizeInputs(OptimizerPass pass, OptimizerContext&& context);
   void moveSmallestInputTo(size_t first);
   void removeUnusedColumns();
   // The IU that entry c of list k reads.
   const IU* valueIU(size_t k, size_t c) const;
   uint64_t hashColumn(size_t c, const std::vector<IUMapping>& mappings) const;

   std::vector<std::unique_ptr<Operator>> input;
   std::vector<std::unique_ptr<IU>> ius;
   std::vector<ValueList> values;
   std::vector<const Collator*> collates;
};

#define NORDA_SET_OPERATION_KIND(Name, Distinct, Materializes)                                                                                        \
   class SetOperation::Name final : public SetOperation {                                                                                             \
      public:                                                                                                                                         \
      Name(std::vector<std::unique_ptr<Operator>>&& inputs, const std::vector<std::vector<const IU*>>& columns, std::vector<const Collator*>&& collates) \
         : SetOperation(std::move(inputs), columns, std::move(collates)) {}                                                                           \
      Name() = default;                                                                                                                               \
      bool eliminatesDuplicates() const override { return Distinct; }                                                                                 \
      bool materializesInput() const override { return Materializes; }                                                                                \
      OperatorKind getKind() const override { return OperatorKind::Name; }                                                                            \
   };

NORDA_SET_OPERATION_KIND(Union, true, true)
NORDA_SET_OPERATION_KIND(UnionAll, false, false)
NORDA_SET_OPERATION_KIND(Intersect, true, true)
NORDA_SET_OPERATION_KIND(IntersectAll, false, true)
NORDA_SET_OPERATION_KIND(Except, true, true)
NORDA_SET_OPERATION_KIND(ExceptAll, false, true)

#undef NORDA_SET_OPERATION_KIND

}
