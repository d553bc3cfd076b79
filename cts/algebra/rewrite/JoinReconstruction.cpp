// Building the join tree a search chose back into join and Select operators: each join takes the kind of the first
// outer, semi, anti, mark or single edge that it connects, its inputs are oriented by size and dependencies, and it
// keeps the search's estimate.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/JoinRegion.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <utility>

namespace norda::algebra {

namespace {

bool within(const RelationSet& a, const RelationSet& b) { return RelationSet::isSubsetOf(a, b); }

// The edge joins inputs of the relations sl and sr as it is (1), exchanged (2), or not (0).
int orientationOf(const JoinEdge& edge, const RelationSet& sl, const RelationSet& sr, const RelationSet& s) {
   if (!within(edge.required, s)) return 0;
   if (within(edge.leftRelations, sl) && within(edge.leftConflicts, sl) && within(edge.rightRelations, sr) && within(edge.rightConflicts, sr)) return 1;
   if (within(edge.leftRelations, sr) && within(edge.leftConflicts, sr) && within(edge.rightRelations, sl) && within(edge.rightConflicts, sl)) return 2;
   return 0;
}

bool spans(const JoinEdge& edge, const RelationSet& s) { return within(edge.leftRelations, s) && within(edge.rightRelations, s); }

bool hasConflicts(const JoinEdge& edge) { return !edge.leftConflicts.empty() || !edge.rightConflicts.empty(); }

bool joinsInCondition(uint32_t kind) { return kind == 0 || kind == 4 || kind == 5; }

// The walk of reconstruction without building anything: false as soon as an edge would be applied against its
// kind or its conflicts.
bool checkSemantics(const JoinRegion& region, const PlanEntry& entry, std::vector<bool>& applied, RelationSet& s) {
   if (entry.isRelation()) {
      s = RelationSet::fromIndices({static_cast<unsigned>(entry.relationId())});
      return true;
   }
   RelationSet sl, sr;
   if (!checkSemantics(region, *entry.left, applied, sl) || !checkSemantics(region, *entry.right, applied, sr)) return false;
   s = RelationSet::unionOf(sl, sr);
   uint32_t m = 0;
   for (size_t i = 0; i < region.edges.size(); ++i) {
      const JoinEdge& edge = region.edges[i];
      if (applied[i]) continue;
      int orientation = orientationOf(edge, sl, sr, s);
      if (!orientation) continue;
      applied[i] = true;
      if (m == 0)
         m = edge.kind;
      else if (edge.kind != 0)
         return false;
   }
   for (size_t i = 0; i < region.edges.size(); ++i) {
      const JoinEdge& edge = region.edges[i];
      if (applied[i] || !spans(edge, s)) continue;
      if (edge.kind != 0 || hasConflicts(edge)) return false;
      applied[i] = true;
   }
   return true;
}

// The smaller input, or the one of a single row, goes left.
bool shouldSwapBySize(const Operator& left, const Operator& right) {
   if (right.estimateOutputCardinality() < left.estimateOutputCardinality()) return true;
   if (right.isSingleton(false) && !left.isSingleton(false)) return true;
   return right.isSingleton(true) && !left.isSingleton(true);
}

}

bool keepsJoinSemantics(const JoinRegion& region, const PlanEntry& root) {
   std::vector<bool> applied(region.edges.size(), false);
   for (size_t i = 0; i < region.edges.size(); ++i) applied[i] = region.edges[i].applied;
   RelationSet s;
   return checkSemantics(region, root, applied, s);
}

RelationSet reconstructJoinTree(JoinRegion& region, std::unique_ptr<Operator>& slot, const PlanEntry& entry) {
   if (entry.isRelation()) {
      auto i = static_cast<unsigned>(entry.relationId());
      slot = std::move(region.relations[i]);
      RelationSet s = RelationSet::fromIndices({i});
      PredicateList collected;
      for (JoinFilter& filter : region.filters) {
         if (filter.applied || !within(filter.relations, s)) continue;
         filter.applied = true;
         collected.push_back(std::move(filter.predicate));
      }
      if (!collected.empty()) {
         std::unique_ptr<Operator> input = std::move(slot);
         slot = std::make_unique<Select>(std::move(input), makeConjunction(collected));
      }
      return s;
   }
   std::unique_ptr<Operator> left, right;
   RelationSet sl = reconstructJoinTree(region, left, *entry.left);
   RelationSet sr = reconstructJoinTree(region, right, *entry.right);
   RelationSet s = RelationSet::unionOf(sl, sr);
   PredicateList conditionList, postList;
   uint32_t m = 0;
   std::unique_ptr<Join::MarkerRecord> extras;
   for (JoinEdge& edge : region.edges) {
      if (edge.applied) continue;
      int orientation = orientationOf(edge, sl, sr, s);
      if (!orientation) continue;
      edge.applied = true;
      uint32_t u = orientation == 1 ? edge.kind : mirrorKind(edge.kind);
      if (m == 0) {
         m = u;
         // The first edge of another kind than inner makes the join; inner predicates found before it filter above.
         if (!joinsInCondition(u)) {
            for (auto& p : conditionList) postList.push_back(std::move(p));
            conditionList.clear();
         }
         conditionList.push_back(std::move(edge.predicate));
      } else {
         (m == 4 || m == 5 ? conditionList : postList).push_back(std::move(edge.predicate));
      }
      if (edge.extras) extras = std::move(edge.extras);
   }
   for (JoinFilter& filter : region.filters) {
      if (filter.applied || !within(filter.relations, s)) continue;
      filter.applied = true;
      (joinsInCondition(m) ? conditionList : postList).push_back(std::move(filter.predicate));
   }
   for (JoinEdge& edge : region.edges) {
      if (edge.applied || !spans(edge, s)) continue;
      // Evaluated as a condition of another join, an outer, semi, anti, mark or single edge would lose its rows.
      if (edge.kind != 0) throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/algebra/JoinReconstruction", "join order applies an outer, semi, anti, mark or single join out of place"));
      edge.applied = true;
      (joinsInCondition(m) ? conditionList : postList).push_back(std::move(edge.predicate));
   }
   if (shouldSwapBySize(*left, *right)) {
      std::swap(left, right);
      m = mirrorKind(m);
   }
   // A side that reads IUs of the other is evaluated per row of it: it goes right. (Joins with a domain of outer
   // values, which keep their orientation, are not dissolved into regions.)
   IUSet leftRequired;
   left->getRequiredIUsRecursively(leftRequired);
   if (leftRequired.intersects(right->getProducedIUSet())) {
      std::swap(left, right);
      m = mirrorKind(m);
   }
   std::unique_ptr<Operator> join = Join::create(static_cast<JoinType>(m), std::move(left), std::move(right), makeConjunction(conditionList), std::move(extras));
   slot = std::move(join);
   if (!postList.empty()) {
      std::unique_ptr<Operator> input = std::move(slot);
      slot = std::make_unique<Select>(std::move(input), makeConjunction(postList));
   }
   slot->estimateOutputCardinality();
   slot->setStoredCardinality(std::max(1.0, entry.cardinality));
   return s;
}

}
