// The grouped aggregation: groups the rows of its one input and produces per group the results of
// its aggregation's entries, the kept grouping values among them. Without an input it is the
// domain of outer values that unnesting computes from a dependent join's left side.
#pragma once

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"

namespace norda::algebra {

class IUMapping;
class Join;
struct JoinKeys;
class PlanReader;

class GroupBy final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using UnaryOperator::enumerateInputs;

   // The input may be empty; entries are added through the aggregation afterwards.
   GroupBy(std::unique_ptr<Operator>&& input, AggregationLogic::Behavior behavior);
   // The reading constructor: no input, a regular aggregation without entries.
   explicit GroupBy(PlanReader&);
   ~GroupBy() override;

   AggregationLogic& getAggregation() { return aggregation; }
   const AggregationLogic& getAggregation() const { return aggregation; }
   // The result IU of the first keep entry reading u directly; null when none does.
   const IU* getKeyIU(const IU* u) const;
   // Each IU a keep entry without collation reads directly, to that entry's result IU. A key grouped under a
   // collation stands for all values equal under it, so it carries no one input value out of the group.
   IUMapping getKeyIUMapping() const;
   // The number of groups from the input cardinality; cached, so later calls return the first result.
   double computeCardinality(double inputCardinality) const;

   // Each value of the aggregation with the input cardinality.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override { aggregation.getProduced(out); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { aggregation.getProducedIUs(out); }
   // Regrouping by the outer values, or a group join with their domain when a static aggregation
   // must yield a row for every outer binding.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Equal aggregations of the same behavior over equivalent inputs; never with a "collect" entry.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   // The kind, the input's signature, the number of keys and the behavior; without input the address.
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // The values and the input; the input learns whether repeated rows change the result. In the reordering pass
   // the entries that depend on the keys alone move into a Map above, keys that other keys determine become
   // "any" entries, and groups of one row each become a Map over the input.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   // The keys determine every other result; the input's dependencies are not carried over.
   const FDInfo& getFDs() override;
   bool isSingleton(bool exact) const override;
   bool materializesInput() const override { return true; }
   OperatorKind getKind() const override { return OperatorKind::GroupBy; }
   // "input" (only when present), "behavior", "values", "aggregates".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // The cardinality the estimate was computed from, else the input's.
   double estimateInputCardinality() const override;
   bool isLinear() const override { return false; }

   private:
   // The IUs the keep entries without collation read directly.
   IUSet getGroupingInputIUs() const;
   // Keys that the other keys determine under the input's dependencies stop grouping.
   void reduceKeysByFDs(const FDInfo& fds, const IUSet& keys);
   // When every group is one input row: the Map over the input computing every result from that row.
   std::unique_ptr<Operator> replaceByMap(const FDInfo& fds, const IUSet& keys);
   // The reordering pass's rewrites; true when the GroupBy was replaced or placed below a Map, which is optimized.
   bool rewriteForReordering(std::unique_ptr<Operator>& slot, OptimizerContext& context);
   // A static aggregation below an outer join may regroup when no empty group can matter above it.
   bool canUnnestByRegrouping(const UnnestingInfo& info) const;
   void unnestByRegrouping(UnnestingInfo& info, const UnnestingInfo& child);
   void unnestAsGroupJoin(UnnestingInfo& info, const UnnestingInfo& child, std::unique_ptr<Operator>& slot);
   // The physical pass: over an equi-join whose keys are the grouping keys and unique on one side, the grouping
   // and the join become one GroupJoin in the slot, which is optimized; false when that does not apply.
   bool chooseGroupJoin(std::unique_ptr<Operator>& slot, OptimizerContext& context);
   // Folds the grouping into a Window below it whose partitions are its groups; the Map that replaces the
   // grouping, or null when the Window does not fit.
   std::unique_ptr<Operator> mergeIntoWindow();
   // pairKeep names the keep entry of each key pair.
   void convertToGroupJoin(std::unique_ptr<Operator>& slot, Join& join, const JoinKeys& keys, const std::vector<size_t>& pairKeep,
                           bool groupedIsRight, GroupJoin::Semantic semantic, OptimizerContext& context);

   AggregationLogic aggregation;
   mutable double cachedInputCardinality = -1.0;
};

}
