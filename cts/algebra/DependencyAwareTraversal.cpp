// Building the dependency counts of a plan and releasing consumers as their inputs are done.
#include "cts/algebra/DependencyAwareTraversal.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PlanWalk.hpp"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <tuple>

namespace norda::algebra {

DependencyAwareTraversal::DependencyAwareTraversal(Operator& root) {
   std::vector<Operator*> visitOrder;
   std::unordered_map<Operator*, uint64_t> visitIndex;
   std::vector<std::pair<uint64_t, Operator*>> scans;
   // Edges in the order recorded, so that the counts and the consumers follow the plan, not addresses.
   std::vector<std::pair<Operator*, Operator*>> edges;
   uint64_t depth = 0;
   enumerateOnceImpl(
      root,
      [&](Operator& op) {
         visitOrder.push_back(&op);
         visitIndex[&op] = visitOrder.size();
         op.enumerateInputs(std::function<void(Operator&)>([&](Operator& input) {
            consumers[&input].push_back(&op);
            edges.emplace_back(&input, &op);
         }));
         if (op.getKind() == OperatorKind::ExplicitScan) scans.emplace_back(depth, &op);
         // The barrier's inputs stay out of the walk; its edges keep it from ever becoming ready.
         if (op.getKind() == OperatorKind::OptimizationBarrier) return EnumerationMode::SkipInputs;
         ++depth;
         return EnumerationMode::Continue;
      },
      [&](Operator&) { --depth; });
   pending.reserve(edges.size());
   for (auto& [input, consumer] : edges) ++pending[consumer];
   for (Operator* op : visitOrder)
      if (!pending.count(op)) ready.push_back(op);
   boost::sort::pdqsort(scans.begin(), scans.end(), [&](const auto& a, const auto& b) {
      return std::tie(a.first, visitIndex[a.second]) < std::tie(b.first, visitIndex[b.second]);
   });
   for (auto& [scanDepth, scan] : scans) explicitScans.push_back(scan);
}

void DependencyAwareTraversal::markDone(Operator& op) {
   auto it = consumers.find(&op);
   if (it == consumers.end()) return;
   for (Operator* consumer : it->second)
      if (--pending[consumer] == 0) ready.push_back(consumer);
}

}
