// The state of the join-order searches: the table of the best plan found per relation set, whose entries are the
// nodes of the chosen join tree, and the searches over it: connected subgraph pairs (DPhyp), the count of connected
// subgraphs that measures a graph, the adaptive choice and greedy operator ordering. The size- and subset-driven
// searches, the linearized search, QuickPick and minimum selectivity are defined in files of their own.
#pragma once

#include "cts/optimizer/QueryGraph.hpp"
#include "infra/parallel/Transaction.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace norda {

// One plan of one relation set. A single relation has no right input; its left input is its RelationEntry.
struct PlanEntry {
   const PlanEntry* left = nullptr;
   const PlanEntry* right = nullptr;
   double cardinality = 0.0;
   double cost = 0.0;

   bool isRelation() const { return right == nullptr; }
   // The relation of a single-relation plan: its id in the join region.
   int32_t relationId() const;
};

struct RelationEntry : PlanEntry {
   int32_t relation = 0;
};

inline int32_t PlanEntry::relationId() const { return static_cast<const RelationEntry*>(left)->relation; }

template <class NodeSet>
class JoinSolver {
   public:
   using Graph = QueryGraph<NodeSet>;
   using Edge = typename Graph::Edge;

   // Graphs from this size on are measured before the adaptive choice; a count at the budget is too hard for DPhyp.
   static constexpr uint32_t adaptiveMinimumSize = 14;
   static constexpr uint32_t adaptiveBudget = 10000;

   void reset(const Graph& graph, bool activateAllEdges);
   // Offers currentLeft joined with S2 (entry right) as a plan of S; the entry of S when it was stored, else null.
   PlanEntry* tryJoin(const NodeSet& s, const NodeSet& s2, const PlanEntry* right);
   PlanEntry* lookup(const NodeSet& s);
   PlanEntry* findOrInsert(const NodeSet& s) { return &dpTable[s]; }
   size_t erase(const NodeSet& s) { return dpTable.erase(s); }
   size_t tableSize() const { return dpTable.size(); }
   // The plan of all relations, or null.
   PlanEntry* result();

   PlanEntry* runDPhyp(const Graph& graph);
   uint32_t countConnectedSubgraphs(const Graph& graph, uint32_t bound);
   // DPhyp unless the graph has too many connected subgraphs; then the linearized search (AdaptiveChoice.cpp).
   PlanEntry* runAdaptive(const Graph& graph, bool& exhaustive);
   PlanEntry* greedyOperatorOrdering(const Graph& graph);
   // Combines the plans of every two disjoint sets by their sizes (ExhaustiveSearches.cpp).
   PlanEntry* runDPsize(const Graph& graph);
   // Combines every subset of every set with its complement within the set (ExhaustiveSearches.cpp).
   PlanEntry* runDPsub(const Graph& graph);
   // Joins the components of the graph's edges in random orders, keeping the cheapest plan per set (QuickPick.cpp).
   PlanEntry* quickPick(const Graph& graph, uint32_t tries);
   // The cheapest left-deep tree that always joins the relation of the smallest selectivity next, over every start
   // relation; its records live in relationEntries, not in the table (MinimumSelectivity.cpp).
   PlanEntry* minselOptimize(const Graph& graph);
   PlanEntry* minselFrom(const Graph& graph, unsigned start);
   // Plans of the contiguous stretches of one linearization per root relation (LinearizedDP.cpp).
   PlanEntry* runLinDP(const Graph& graph);

   const PlanEntry* currentLeft = nullptr;
   NodeSet currentLeftSet;

   private:
   struct PendingEdge {
      Edge edge;
      bool leftCovered;
      bool rightCovered;
   };
   struct SetLess {
      bool operator()(const NodeSet& a, const NodeSet& b) const { return NodeSet::less(a, b); }
   };

   NodeSet neighbourhood(const NodeSet& s, const NodeSet& x) const;
   void emitCsg(const NodeSet& s1);
   void enumerateCsgRec(const NodeSet& s1, const NodeSet& x);
   void emitCsgCmp(const NodeSet& s2);
   void enumerateCsgCmp(const NodeSet& s2, const NodeSet& x);
   uint32_t countConnectedSubgraphsRec(const NodeSet& s, const NodeSet& x, uint32_t count, uint32_t limit) const;
   bool isConnectedWithin(const NodeSet& q) const;
   // Joins the plans of s1 (left) and s2 as one step of quickPick.
   void joinComponents(const NodeSet& s1, const NodeSet& s2);

   std::map<NodeSet, PlanEntry, SetLess> dpTable;
   std::vector<RelationEntry> relationEntries;
   std::vector<Edge> activeEdges;
   std::vector<PendingEdge> pendingEdges;
   const Graph* graph = nullptr;
};

template <class NodeSet>
void JoinSolver<NodeSet>::reset(const Graph& g, bool activateAllEdges) {
   graph = &g;
   dpTable.clear();
   relationEntries.clear();
   relationEntries.reserve(g.relations.size());
   for (const auto& relation : g.relations) {
      RelationEntry entry;
      entry.cardinality = relation.cardinality;
      entry.relation = relation.id;
      relationEntries.push_back(entry);
   }
   for (uint32_t i = 0; i < relationEntries.size(); ++i) {
      PlanEntry& entry = dpTable[NodeSet::fromIndices({i})];
      entry.left = &relationEntries[i];
      entry.right = nullptr;
      entry.cardinality = relationEntries[i].cardinality;
      entry.cost = 0.0;
   }
   activeEdges.clear();
   pendingEdges.clear();
   for (const Edge& edge : g.distinctEdges) {
      if ((edge.left.hasSingleElement() && edge.right.hasSingleElement()) || activateAllEdges)
         activeEdges.push_back(edge);
      else
         pendingEdges.push_back({edge, edge.left.hasSingleElement(), edge.right.hasSingleElement()});
   }
   currentLeft = nullptr;
   currentLeftSet = NodeSet();
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::lookup(const NodeSet& s) {
   auto it = dpTable.find(s);
   return it == dpTable.end() ? nullptr : &it->second;
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::result() {
   if (!graph || graph->relations.empty()) return nullptr;
   return lookup(NodeSet::range(static_cast<unsigned>(graph->relations.size())));
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::tryJoin(const NodeSet& s, const NodeSet& s2, const PlanEntry* right) {
   // Every search weighs its candidates here: a statement's time limit and a cancel request reach a search
   // over hundreds of relations.
   TransactionBase::checkCurrentForCancelation();
   bool present = dpTable.find(s) != dpTable.end();
   PlanEntry& entry = dpTable[s];
   double cardinality;
   if (present) {
      cardinality = entry.cardinality;
      double cost = currentLeft->cost + right->cost + cardinality;
      // Only a strictly cheaper plan replaces; a NaN comparison replaces.
      if (cost >= entry.cost) return nullptr;
      entry = {currentLeft, right, cardinality, cost};
      return &entry;
   }
   if (!graph->estimateJoin(currentLeftSet, currentLeft->cardinality, s2, right->cardinality, cardinality)) {
      dpTable.erase(s);
      return nullptr;
   }
   entry = {currentLeft, right, cardinality, currentLeft->cost + right->cost + cardinality};
   return &entry;
}

template <class NodeSet>
NodeSet JoinSolver<NodeSet>::neighbourhood(const NodeSet& s, const NodeSet& x) const {
   NodeSet n;
   for (const Edge& edge : activeEdges) {
      if (NodeSet::isSubsetOf(edge.left, s)) {
         if (NodeSet::intersects(edge.right, s) || NodeSet::intersects(edge.right, x) || NodeSet::intersects(edge.right, n)) continue;
         n.add(edge.right.lowest());
      } else if (NodeSet::isSubsetOf(edge.right, s)) {
         if (NodeSet::intersects(edge.left, s) || NodeSet::intersects(edge.left, x) || NodeSet::intersects(edge.left, n)) continue;
         n.add(edge.left.lowest());
      }
   }
   return n;
}

template <class NodeSet>
void JoinSolver<NodeSet>::emitCsg(const NodeSet& s1) {
   if (!lookup(s1)) return;
   currentLeft = findOrInsert(s1);
   currentLeftSet = s1;
   unsigned low = s1.lowest();
   NodeSet x = NodeSet::unionOf(s1, NodeSet::range(std::min<unsigned>(low, static_cast<unsigned>(graph->relations.size()))));
   NodeSet n = neighbourhood(s1, x);
   n.forEachDescending([&](unsigned v) {
      NodeSet single = NodeSet::fromIndices({v});
      emitCsgCmp(single);
      NodeSet below = NodeSet::intersectionOf(n, NodeSet::range(v));
      enumerateCsgCmp(single, NodeSet::unionOf(x, below));
      // The recursion below moves currentLeft on to deeper sets only through emitCsg, never here.
   });
}

template <class NodeSet>
void JoinSolver<NodeSet>::enumerateCsgRec(const NodeSet& s1, const NodeSet& x) {
   NodeSet n = neighbourhood(s1, x);
   if (n.empty()) return;
   for (typename NodeSet::SubsetEnumerator it(n); it.valid(); it.next()) emitCsg(NodeSet::unionOf(s1, it.get()));
   NodeSet extended = NodeSet::unionOf(x, n);
   for (typename NodeSet::SubsetEnumerator it(n); it.valid(); it.next()) enumerateCsgRec(NodeSet::unionOf(s1, it.get()), extended);
}

template <class NodeSet>
void JoinSolver<NodeSet>::emitCsgCmp(const NodeSet& s2) {
   PlanEntry* rightEntry = lookup(s2);
   if (!rightEntry) return;
   NodeSet s = NodeSet::unionOf(currentLeftSet, s2);
   if (!tryJoin(s, s2, rightEntry)) return;
   size_t position = 0, end = pendingEdges.size();
   while (position < end) {
      PendingEdge& pending = pendingEdges[position];
      if (!pending.leftCovered && NodeSet::isSubsetOf(pending.edge.left, s)) pending.leftCovered = true;
      if (!pending.rightCovered && NodeSet::isSubsetOf(pending.edge.right, s)) pending.rightCovered = true;
      if (pending.leftCovered && pending.rightCovered) {
         activeEdges.push_back(pending.edge);
         --end;
         std::swap(pendingEdges[position], pendingEdges[end]);
      } else {
         ++position;
      }
   }
   pendingEdges.resize(end);
}

template <class NodeSet>
void JoinSolver<NodeSet>::enumerateCsgCmp(const NodeSet& s2, const NodeSet& x) {
   NodeSet n = neighbourhood(s2, x);
   if (n.empty()) return;
   for (typename NodeSet::SubsetEnumerator it(n); it.valid(); it.next()) emitCsgCmp(NodeSet::unionOf(s2, it.get()));
   NodeSet extended = NodeSet::unionOf(x, n);
   for (typename NodeSet::SubsetEnumerator it(n); it.valid(); it.next()) enumerateCsgCmp(NodeSet::unionOf(s2, it.get()), extended);
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::runDPhyp(const Graph& g) {
   reset(g, false);
   for (unsigned v = static_cast<unsigned>(g.relations.size()); v-- > 0;) {
      NodeSet single = NodeSet::fromIndices({v});
      emitCsg(single);
      enumerateCsgRec(single, NodeSet::range(v));
   }
   return result();
}

template <class NodeSet>
bool JoinSolver<NodeSet>::isConnectedWithin(const NodeSet& q) const {
   std::vector<const Edge*> usable;
   for (const Edge& edge : activeEdges)
      if (NodeSet::isSubsetOf(edge.left, q) && NodeSet::isSubsetOf(edge.right, q)) usable.push_back(&edge);
   NodeSet c = NodeSet::fromIndices({q.lowest()});
   bool changed = true;
   while (changed) {
      changed = false;
      for (const Edge*& edge : usable) {
         if (!edge) continue;
         if (NodeSet::isSubsetOf(edge->left, c) && !NodeSet::isSubsetOf(edge->right, c)) {
            c.unionWith(edge->right);
         } else if (NodeSet::isSubsetOf(edge->right, c) && !NodeSet::isSubsetOf(edge->left, c)) {
            c.unionWith(edge->left);
         } else {
            continue;
         }
         edge = nullptr;
         changed = true;
      }
   }
   return NodeSet::equals(c, q);
}

template <class NodeSet>
uint32_t JoinSolver<NodeSet>::countConnectedSubgraphsRec(const NodeSet& s, const NodeSet& x, uint32_t count, uint32_t limit) const {
   NodeSet n = neighbourhood(s, x);
   if (n.empty()) return count;
   NodeSet extended = NodeSet::unionOf(x, n);
   for (typename NodeSet::SubsetEnumerator it(n); it.valid(); it.next()) {
      NodeSet q = NodeSet::unionOf(s, it.get());
      if (isConnectedWithin(q) && ++count >= limit) return count;
      count = countConnectedSubgraphsRec(q, extended, count, limit);
      if (count >= limit) return count;
   }
   return count;
}

template <class NodeSet>
uint32_t JoinSolver<NodeSet>::countConnectedSubgraphs(const Graph& g, uint32_t bound) {
   reset(g, true);
   uint32_t count = 0;
   for (unsigned v = static_cast<unsigned>(g.relations.size()); v-- > 0;) {
      if (++count >= bound) return count;
      count = countConnectedSubgraphsRec(NodeSet::fromIndices({v}), NodeSet::range(v), count, bound);
      if (count >= bound) return count;
   }
   return count;
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::greedyOperatorOrdering(const Graph& g) {
   reset(g, false);
   std::vector<const PlanEntry*> entries;
   std::vector<NodeSet> sets;
   for (uint32_t i = 0; i < g.relations.size(); ++i) {
      NodeSet single = NodeSet::fromIndices({i});
      entries.push_back(findOrInsert(single));
      sets.push_back(single);
   }
   if (entries.empty()) return nullptr;
   while (entries.size() >= 2) {
      size_t m = entries.size(), bestJ = 0, bestK = 0;
      bool found = false;
      double best = 0;
      for (size_t j = 0; j < m; ++j)
         for (size_t k = j + 1; k < m; ++k) {
            double estimate;
            if (!g.estimateJoin(sets[j], entries[j]->cardinality, sets[k], entries[k]->cardinality, estimate)) continue;
            // A NaN estimate never replaces the best, and a NaN best is never replaced.
            if (!found || estimate < best) {
               found = true;
               best = estimate;
               bestJ = j;
               bestK = k;
            }
         }
      if (!found) return nullptr;
      currentLeft = entries[bestJ];
      currentLeftSet = sets[bestJ];
      NodeSet both = NodeSet::unionOf(sets[bestJ], sets[bestK]);
      PlanEntry* joined = tryJoin(both, sets[bestK], entries[bestK]);
      entries[bestJ] = joined ? joined : lookup(both);
      sets[bestJ] = both;
      entries[bestK] = entries.back();
      sets[bestK] = sets.back();
      entries.pop_back();
      sets.pop_back();
   }
   return const_cast<PlanEntry*>(entries.front());
}

}
