// Fragment deduplication: totals summed from groupings of the same input, matching equal operators
// bottom-up, then sharing the first materialisation of each class and replacing the others by scans of it.
#include "cts/algebra/rewrite/FragmentDeduplication.hpp"

#include "cts/algebra/DependencyAwareTraversal.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/rewrite/GroupingTotals.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"

#include <unordered_map>
#include <vector>

namespace norda::algebra {

// Finds equal operators in a plan and rewrites it so that equal materialising ones share one
// result. deduplicateTree fixes the order: totals are rewritten first, matchEquivalentOperators
// then records each matched operator with its representative and the mapping between their IUs,
// and Rewriter walks the plan and puts explicit scans in place of repeated subplans. Both later
// steps work on one EquivalenceInfo, which refers to operators by address, so it is built only
// after the totals rewrite, and Rewriter patches its mappings whenever it moves a subplan into a
// holder.
EquivalenceInfo matchEquivalentOperators(Operator& root) {
   EquivalenceInfo equivalences;
   std::unordered_map<Operator*, uint64_t> signatures;
   // Representatives per signature, in insertion order.
   std::unordered_map<uint64_t, std::vector<Operator*>> candidates;
   DependencyAwareTraversal traversal(root);
   while (true) {
      while (!traversal.ready.empty()) {
         Operator* u = traversal.ready.front();
         traversal.ready.pop_front();
         uint64_t signature = u->getSignature(signatures);
         Operator* match = nullptr;
         std::optional<IUMapping> mapping;
         // An equal signature only preselects candidates; the mapping decides, and the one left
         // after the break belongs to match.
         for (Operator* candidate : candidates[signature])
            if ((mapping = u->establishEquivalenceMapping(*candidate, equivalences))) {
               match = candidate;
               break;
            }
         if (!match) {
            signatures.emplace(u, reinterpret_cast<uint64_t>(u));
            candidates[signature].push_back(u);
            continue;
         }
         equivalences.addEquivalence(u, match, std::move(mapping));
         signatures.emplace(u, reinterpret_cast<uint64_t>(match));
         // A representative is marked done at its first match only. With three equal operators A,
         // B and C, A becomes a candidate, B marks both A and itself done, and C marks just
         // itself. Signatures and equivalence are recorded before, for the operators this makes
         // ready.
         if (traversal.released.insert(match).second) traversal.markDone(*match);
         traversal.markDone(*u);
      }
      // Forcing a pending explicit scan breaks the cycles of recursive plans.
      Operator* forced = nullptr;
      while (!forced && !traversal.explicitScans.empty()) {
         Operator* scan = traversal.explicitScans.back();
         traversal.explicitScans.pop_back();
         auto it = traversal.pending.find(scan);
         if (it != traversal.pending.end() && it->second != 0) forced = scan;
      }
      // Each pending scan is popped once, so forcing ends; operators still waiting here stay
      // unmatched.
      if (!forced) return equivalences;
      traversal.ready.push_back(forced);
   }
}

namespace {

class Rewriter {
   public:
   explicit Rewriter(EquivalenceInfo& equivalences) : equivalences(equivalences) {}

   void run(std::unique_ptr<Operator>& root) {
      enumerateOnceImpl(root, [&](std::unique_ptr<Operator>& slot) { return visit(slot); });
   }

   private:
   // Runs on an operator before its inputs, so the topmost repeated subplan is replaced whole and
   // its inputs are skipped.
   EnumerationMode visit(std::unique_ptr<Operator>& slot) {
      Operator* op = slot.get();
      if (!op) return EnumerationMode::SkipInputs;
      if (auto* scan = dynamic_cast<ExplicitScan*>(op)) return visitScan(*scan);
      if (!op->materializesInput()) return EnumerationMode::Continue;
      const Operator* key = equivalences.getRepresentative(op);
      auto it = firsts.find(key);
      if (it == firsts.end()) {
         firsts.emplace(key, op);
         slots[op] = &slot;
         return EnumerationMode::Continue;
      }
      Operator* first = it->second;
      // Must precede getIUMapping: creating the holder patches the recorded mappings, and the
      // targets read below have to be the IUs inside the shared subplan.
      std::shared_ptr<SharedOperatorHolder> holder = holderOf(first);
      std::optional<IUMapping> mapping = getIUMapping(equivalences, op, first);
      if (!mapping) return EnumerationMode::Continue;
      // The swap takes the IU objects out of op and the new scan then defines them, so expressions
      // above that point to them stay valid.
      Operator::IUDefinitions definitions;
      for (auto& [source, target] : *mapping) definitions.emplace(source, nullptr);
      op->swapIUDefinitions(definitions);
      std::vector<ExplicitScan::Value> values;
      values.reserve(mapping->size());
      for (auto& [source, target] : *mapping) values.push_back(ExplicitScan::Value{std::make_unique<IURef>(target), std::move(definitions[source])});
      Operator::replaceOperator(std::make_unique<ExplicitScan>(holder, std::move(values)), slot);
      return EnumerationMode::SkipInputs;
   }

   EnumerationMode visitScan(ExplicitScan& scan) {
      Operator* source = scan.getHolder() ? scan.getHolder()->op.get() : nullptr;
      if (!source) return EnumerationMode::Continue;
      const Operator* key = equivalences.getRepresentative(source);
      auto it = firsts.find(key);
      if (it == firsts.end()) {
         // Remembering the existing holder keeps holderOf from wrapping this subplan a second
         // time.
         holders[source] = scan.getHolder();
         return EnumerationMode::Continue;
      }
      Operator* first = it->second;
      if (first == source) return EnumerationMode::SkipInputs;
      std::shared_ptr<SharedOperatorHolder> holder = holderOf(first);
      std::optional<IUMapping> mapping = getIUMapping(equivalences, source, first);
      if (mapping) scan.redirect(std::move(holder), *mapping);
      return EnumerationMode::SkipInputs;
   }

   // The holder of a kept operator, moving it into a new one at the first request.
   std::shared_ptr<SharedOperatorHolder> holderOf(Operator* first) {
      auto it = holders.find(first);
      if (it != holders.end()) return it->second;
      // The slot is empty until the scan is put back below. The operator itself keeps its address,
      // so the maps keyed by it stay valid.
      std::unique_ptr<Operator>& slot = *slots.at(first);
      std::unique_ptr<ExplicitScan> scan = ExplicitScan::createFor(std::move(slot));
      std::shared_ptr<SharedOperatorHolder> holder = scan->getHolder();
      holders.emplace(first, holder);
      // Mappings recorded before name the IU objects the scan now defines; the subplan has the copies.
      equivalences.patchIUMappingsForSubtree(*first, LeafOperator::buildIUMap(*scan));
      slot = std::move(scan);
      return holder;
   }

   EquivalenceInfo& equivalences;
   // Keyed by the representative from matching, which need not be the operator kept: if B matched
   // A but the walk meets B first, the entry is A to B, and A is replaced.
   std::unordered_map<const Operator*, Operator*> firsts;
   std::unordered_map<Operator*, std::unique_ptr<Operator>*> slots;
   std::unordered_map<Operator*, std::shared_ptr<SharedOperatorHolder>> holders;
};

}

std::unique_ptr<Operator> deduplicateTree(std::unique_ptr<Operator> plan) {
   if (!plan) return plan;
   sumTotalsFromGroupings(plan);
   EquivalenceInfo equivalences = matchEquivalentOperators(*plan);
   if (equivalences.empty()) return plan;
   Rewriter(equivalences).run(plan);
   return plan;
}

}
