// Totals summed from the groups of a grouping over an equal input. The two inputs are compared by the
// deduplication's equivalence after their table scans of one relation were made to produce the same columns;
// the columns added are taken back before anything is rewritten.
#include "cts/algebra/rewrite/GroupingTotals.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/rewrite/FragmentDeduplication.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/operator/TableScan.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace norda::algebra {

namespace {

using Function = AggregationLogic::Function;

// A sum of exact numbers gives the same total summed in any grouping; floating point ones would not.
bool isExactSum(const AggregationLogic& aggregation, const AggregationLogic::AggregateKey& key) {
   if (key.operation.function != Function::Sum || key.operation.distinct || key.second != AggregationLogic::noSource) return false;
   const Expression* value = aggregation.getSourceValue(key);
   if (!value) return false;
   TypeTag tag = value->getType().getTag();
   return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt || tag == TypeTag::Numeric;
}

bool isTotal(const GroupBy& groupBy) {
   const AggregationLogic& aggregation = groupBy.getAggregation();
   if (!groupBy.getInput() || aggregation.getBehavior() != AggregationLogic::Behavior::Static || aggregation.getEntries().empty()) return false;
   for (auto& entry : aggregation.getEntries())
      if (!isExactSum(aggregation, entry.key)) return false;
   return true;
}

bool isGroupingWithSums(const GroupBy& groupBy) {
   const AggregationLogic& aggregation = groupBy.getAggregation();
   if (!groupBy.getInput() || aggregation.getBehavior() != AggregationLogic::Behavior::Regular) return false;
   return std::any_of(aggregation.getEntries().begin(), aggregation.getEntries().end(),
                      [&](const AggregationLogic::Entry& entry) { return isExactSum(aggregation, entry.key); });
}

// Shared subplans behind explicit scans are left as they are: their operators are not walked.
EnumerationMode intoUnshared(const Operator& op) {
   return op.getKind() == OperatorKind::ExplicitScan ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
}

template <typename Visit>
void forEachOperator(Operator& root, Visit&& visit) {
   enumerateOnceImpl(root, [&](Operator& op) {
      visit(op);
      return intoUnshared(op);
   });
}

std::vector<TableScan*> tableScansBelow(Operator& root) {
   std::vector<TableScan*> scans;
   forEachOperator(root, [&](Operator& op) {
      if (auto* scan = dynamic_cast<TableScan*>(&op)) scans.push_back(scan);
   });
   return scans;
}

// Columns one scan produces of a relation another scan reads; dropped again on destruction.
class ScanWidening {
   public:
   ScanWidening(Operator& a, Operator& b) {
      std::vector<TableScan*> left = tableScansBelow(a);
      std::vector<TableScan*> right = tableScansBelow(b);
      for (TableScan* x : left)
         for (TableScan* y : right)
            if (x->getRelationId() == y->getRelationId() && x->getValues().size() == y->getValues().size()) {
               widen(*x, *y);
               widen(*y, *x);
            }
   }
   ScanWidening(const ScanWidening&) = delete;
   ScanWidening& operator=(const ScanWidening&) = delete;
   ~ScanWidening() {
      for (auto& [scan, positions] : added) scan->dropValues(positions);
   }

   private:
   void widen(TableScan& scan, const TableScan& other) {
      std::vector<uint32_t> positions = scan.produceValuesOf(other);
      if (!positions.empty()) added.emplace_back(&scan, std::move(positions));
   }

   std::vector<std::pair<TableScan*, std::vector<uint32_t>>> added;
};

struct Grouping {
   std::unique_ptr<Operator>* slot;
   GroupBy* groupBy;
};

std::unordered_set<const Operator*> operatorsBelow(Operator& root) {
   std::unordered_set<const Operator*> below;
   forEachOperator(root, [&](Operator& op) { below.insert(&op); });
   return below;
}

// For each entry of the total, the position of the grouping's entry summing the same value; empty when the inputs
// differ or an entry has no counterpart.
std::vector<size_t> matchSums(std::unique_ptr<Operator>& plan, GroupBy& total, GroupBy& grouping) {
   ScanWidening widening(*total.getInput(), *grouping.getInput());
   EquivalenceInfo equivalences = matchEquivalentOperators(*plan);
   std::optional<IUMapping> inputs = getIUMapping(equivalences, total.getInput().get(), grouping.getInput().get());
   if (!inputs) return {};
   NonCachingExpressionAnalysisContext context(&*inputs);
   const AggregationLogic& sums = total.getAggregation();
   const AggregationLogic& groups = grouping.getAggregation();
   std::vector<size_t> matched;
   for (auto& entry : sums.getEntries()) {
      const Expression* value = sums.getSourceValue(entry.key);
      size_t found = groups.getEntries().size();
      for (size_t i = 0; i < groups.getEntries().size() && found == groups.getEntries().size(); ++i) {
         const auto& key = groups.getEntries()[i].key;
         if (isExactSum(groups, key) && context.equals(*value, *groups.getSourceValue(key))) found = i;
      }
      if (found == groups.getEntries().size()) return {};
      matched.push_back(found);
   }
   return matched;
}

// The total's input becomes a scan of the shared grouping, each entry a sum of its counterpart's group sums.
void sumFromGroups(GroupBy& total, std::unique_ptr<Operator>& groupingSlot, const std::vector<size_t>& matched) {
   auto* grouping = static_cast<GroupBy*>(groupingSlot.get());
   std::unique_ptr<ExplicitScan> shared = ExplicitScan::createFor(std::move(groupingSlot));
   std::shared_ptr<SharedOperatorHolder> holder = shared->getHolder();
   groupingSlot = std::move(shared);
   // The grouping defines copies of its IUs now, in the same entries; the scan reads each of them once.
   std::vector<const IU*> sources;
   std::vector<size_t> sourceOfEntry;
   for (size_t i : matched) {
      const IU* source = grouping->getAggregation().getEntries()[i].iu.get();
      auto at = std::find(sources.begin(), sources.end(), source);
      sourceOfEntry.push_back(static_cast<size_t>(at - sources.begin()));
      if (at == sources.end()) sources.push_back(source);
   }
   auto scan = std::make_unique<ExplicitScan>(holder, sources);
   AggregationLogic& sums = total.getAggregation();
   std::vector<AggregationLogic::AggregateKey> keys;
   for (auto& entry : sums.getEntries()) keys.push_back(entry.key);
   for (size_t i = 0; i < keys.size(); ++i) {
      AggregationLogic::AggregateKey key = keys[i];
      std::unique_ptr<IU> result = sums.eraseEntry(key);
      key.source = sums.internValue(std::make_unique<IURef>(scan->getValues()[sourceOfEntry[i]].iu.get()), nullptr);
      sums.placeEntry(key, std::move(result));
   }
   sums.removeUnusedValues();
   total.getInput() = std::move(scan);
}

}

bool sumTotalsFromGroupings(std::unique_ptr<Operator>& plan) {
   // A total reads one grouping at most, so that the rewrites end.
   std::unordered_set<const GroupBy*> rewrittenTotals;
   for (bool again = true; again;) {
      again = false;
      std::vector<GroupBy*> totals;
      std::vector<Grouping> groupings;
      enumerateOnceImpl(plan, [&](std::unique_ptr<Operator>& slot) {
         if (auto* groupBy = dynamic_cast<GroupBy*>(slot.get())) {
            if (isTotal(*groupBy) && !rewrittenTotals.contains(groupBy)) totals.push_back(groupBy);
            if (isGroupingWithSums(*groupBy)) groupings.push_back({&slot, groupBy});
         }
         return slot ? intoUnshared(*slot) : EnumerationMode::SkipInputs;
      });
      for (size_t t = 0; t < totals.size() && !again; ++t) {
         std::unordered_set<const Operator*> belowTotal = operatorsBelow(*totals[t]);
         for (size_t g = 0; g < groupings.size() && !again; ++g) {
            GroupBy& grouping = *groupings[g].groupBy;
            if (belowTotal.contains(&grouping) || operatorsBelow(grouping).contains(totals[t])) continue;
            std::vector<size_t> matched = matchSums(plan, *totals[t], grouping);
            if (matched.empty()) continue;
            sumFromGroups(*totals[t], *groupings[g].slot, matched);
            rewrittenTotals.insert(totals[t]);
            again = true;
         }
      }
   }
   return !rewrittenTotals.empty();
}

}
