// The simplification driver: the dense-graph conversion of edges into selections and the bisection for the fewest
// simplification steps within the budget.
#include "cts/optimizer/Simplification.hpp"

#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QueryGraphSimplifier.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace norda {

namespace {

// The swap happens only when the left side is strictly smaller, so sides of equal size keep their
// order; left {a} and right {b, c} become left {b, c} and right {a}.
template <class NodeSet>
void orient(typename QueryGraph<NodeSet>::Edge& edge) {
   if (edge.left.count() < edge.right.count()) std::swap(edge.left, edge.right);
}

// Callers pass budget + 1 as the bound, so even a count cut off at the bound still compares as
// over the budget.
template <class NodeSet>
uint32_t complexityOf(const QueryGraph<NodeSet>& graph, uint32_t bound) {
   JoinSolver<NodeSet> solver;
   return solver.countConnectedSubgraphs(graph, bound);
}

}

template <class NodeSet>
void rebuildFrom(QueryGraph<NodeSet>& output, const QueryGraph<NodeSet>& source, const std::vector<typename QueryGraph<NodeSet>::Edge>& edges) {
   // Output is cleared before source is read, so the two must be different objects.
   output = QueryGraph<NodeSet>();
   output.name = source.name;
   for (const auto& relation : source.relations) output.addRelation(relation);
   // Each edge is copied because orienting it changes it, and the caller's list has to stay as it
   // was.
   for (auto edge : edges) {
      orient<NodeSet>(edge);
      output.addEdge(edge);
   }
   output.prepare();
   for (const auto& selection : source.selections) output.addSelection(selection);
}

template <class NodeSet>
bool minselEdgeOrder(const QueryGraph<NodeSet>& graph, std::vector<typename QueryGraph<NodeSet>::Edge>& order) {
   using Edge = typename QueryGraph<NodeSet>::Edge;
   JoinSolver<NodeSet> solver;
   const PlanEntry* root = solver.minselOptimize(graph);
   // A root without a right child joins nothing, so there is no order to derive.
   if (!root || !root->right) return false;
   // Plan entries name relations by id while node sets hold positions in the relation list, hence
   // this translation.
   std::map<int32_t, unsigned> positionOf;
   for (unsigned i = 0; i < graph.relations.size(); ++i) positionOf.emplace(graph.relations[i].id, i);
   // The joins from the last to the first: the tree is left-deep.
   std::vector<const PlanEntry*> joins;
   const PlanEntry* first = root;
   // Only the left spine is followed; afterwards first is the leftmost leaf, the relation the
   // order starts from.
   for (; first->right; first = first->left) joins.push_back(first);
   NodeSet tree = NodeSet::fromIndices({positionOf[first->relationId()]});
   std::vector<bool> chosen(graph.edges.size(), false);
   order.clear();
   for (auto join = joins.rbegin(); join != joins.rend(); ++join) {
      NodeSet relation = NodeSet::fromIndices({positionOf[(*join)->right->relationId()]});
      // The edge count serves as "none found". The strict comparison below lets the earlier edge
      // win a tie.
      size_t best = graph.edges.size();
      for (size_t e = 0; e < graph.edges.size(); ++e)
         if (!chosen[e] && graph.edges[e].connects(tree, relation) && (best == graph.edges.size() || graph.edges[e].selectivity < graph.edges[best].selectivity))
            best = e;
      // The order is only partly filled at this point, so a caller must ignore it after false.
      if (best == graph.edges.size()) return false;
      chosen[best] = true;
      order.push_back(graph.edges[best]);
      tree.unionWith(relation);
   }
   std::vector<Edge> rest;
   for (size_t e = 0; e < graph.edges.size(); ++e)
      if (!chosen[e]) rest.push_back(graph.edges[e]);
   std::sort(rest.begin(), rest.end(), [](const Edge& a, const Edge& b) { return a.selectivity < b.selectivity; });
   order.insert(order.end(), rest.begin(), rest.end());
   return true;
}

template <class NodeSet>
bool simplifyQueryGraph(const QueryGraph<NodeSet>& input, QueryGraph<NodeSet>& output, uint32_t budget) {
   using Graph = QueryGraph<NodeSet>;
   using Edge = typename Graph::Edge;
   using Simplifier = QueryGraphSimplifier<NodeSet>;
   if (complexityOf(input, budget + 1) <= budget) {
      output = input;
      return true;
   }
   size_t n = input.relations.size(), m = input.edges.size();
   std::vector<Edge> ordered;
   // With 6 relations this needs at least 13 edges.
   if (n >= 6 && m > 2 * n && minselEdgeOrder(input, ordered)) {
      // A dense graph keeps the 2n edges that best link its greedy order; further inner-join edges filter instead.
      Graph dense;
      dense.name = input.name;
      for (const auto& relation : input.relations) dense.addRelation(relation);
      std::vector<typename Graph::Selection> converted;
      size_t added = 0;
      for (Edge edge : ordered) {
         // Edges of other types are kept even past the limit, yet count towards it: 15 inner joins
         // over 6 relations give 12 edges and 3 selections.
         if (added < 2 * n || edge.type != Graph::EdgeType::Join) {
            orient<NodeSet>(edge);
            dense.addEdge(edge);
            ++added;
         } else {
            // The selection spans every relation the edge mentions, the required ones included,
            // and keeps its selectivity.
            converted.push_back({NodeSet::unionOf(NodeSet::unionOf(edge.left, edge.right), edge.required), edge.selectivity});
         }
      }
      // Without a converted edge the graph would come back unchanged: the steps simplify it instead.
      if (!converted.empty()) {
         for (const auto& selection : converted) dense.addSelection(selection);
         dense.prepare();
         for (const auto& selection : input.selections) dense.addSelection(selection);
         // The recursion ends because each round has turned at least one edge into a selection, so
         // the edge list shrinks.
         return simplifyQueryGraph(dense, output, budget);
      }
   }
   Simplifier simplifier(input);
   std::vector<typename Simplifier::Step> steps;
   for (typename Simplifier::Step step; simplifier.nextStep(step);) steps.push_back(step);
   auto k = static_cast<uint32_t>(steps.size());
   // Bisection for the fewest steps; a candidate that is still too complex is kept, so that a later, longer
   // candidate extends it instead of replaying every step.
   uint32_t lo = 0, hi = k, best = k, saved = k;
   std::vector<Edge> savedEdges;
   Graph bestGraph;
   while (lo < k) {
      // The sum is formed in 64 bits so that it cannot wrap.
      uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
      std::vector<Edge> candidate;
      if (saved < mid) {
         candidate = savedEdges;
         Simplifier::applySteps(candidate, steps, saved + 1, mid + 1);
      } else {
         candidate = input.edges;
         Simplifier::applySteps(candidate, steps, 0, mid + 1);
      }
      Graph graph;
      rebuildFrom(graph, input, candidate);
      if (complexityOf(graph, budget + 1) <= budget) {
         if (mid < best) {
            best = mid;
            bestGraph = graph;
         }
         if (lo == hi) break;
         hi = mid;
      } else {
         if (lo == hi) break;
         lo = mid + 1;
         savedEdges = std::move(candidate);
         saved = mid;
      }
   }
   if (best < k) {
      output = bestGraph;
   } else {
      // No candidate fitted, or there were no steps at all; with k = 0 this rebuilds the input's
      // own edges.
      std::vector<Edge> all = input.edges;
      Simplifier::applySteps(all, steps, 0, k);
      rebuildFrom(output, input, all);
   }
   return true;
}

// The template bodies live in this source, so another node set type needs its own three
// instantiations here.
template bool simplifyQueryGraph(const QueryGraph<BitSet64>&, QueryGraph<BitSet64>&, uint32_t);
template bool simplifyQueryGraph(const QueryGraph<BitSet>&, QueryGraph<BitSet>&, uint32_t);
template void rebuildFrom(QueryGraph<BitSet64>&, const QueryGraph<BitSet64>&, const std::vector<QueryGraph<BitSet64>::Edge>&);
template void rebuildFrom(QueryGraph<BitSet>&, const QueryGraph<BitSet>&, const std::vector<QueryGraph<BitSet>::Edge>&);
template bool minselEdgeOrder(const QueryGraph<BitSet64>&, std::vector<QueryGraph<BitSet64>::Edge>&);
template bool minselEdgeOrder(const QueryGraph<BitSet>&, std::vector<QueryGraph<BitSet>::Edge>&);

}
