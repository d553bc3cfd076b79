// One order of all relations of a query graph per root relation: a precedence tree grown from the root along the
// graph's minimum spanning tree, the far side of an edge with several relations on a side solved as a group of its
// own, and the tree linearized by rank.
#pragma once

#include "cts/optimizer/PrecedenceTree.hpp"
#include "cts/optimizer/QueryGraph.hpp"
#include "cts/optimizer/SpanningTree.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace norda {

template <class NodeSet>
class Linearizer {
   public:
   using Graph = QueryGraph<NodeSet>;
   using Node = PrecedenceNode<NodeSet>;
   using Owned = std::unique_ptr<Node>;

   explicit Linearizer(const Graph& graph) : graph(graph), spanningTree(minimumSpanningTree(graph)) {}

   std::vector<uint32_t> linearization(uint32_t root) {
      Owned tree = buildPrecedenceTree(root);
      tree->linearize();
      return tree->collectSequence();
   }

   Owned buildPrecedenceTree(uint32_t root) {
      BuildState state;
      return addNode(NodeSet::fromIndices({root}), NodeSet(), state, NodeSet(), NodeSet(), 0.0);
   }

   private:
   using Edge = typename Graph::Edge;

   struct GroupSolution {
      std::vector<uint32_t> sequence;
      // Empty while the group is not solved.
      NodeSet relations;
      double t = 0;
   };
   // An edge whose side towards the tree is placed only partly on the current path.
   struct WaitingEdge {
      NodeSet key;
      NodeSet other;
      double selectivity;
      bool operator<(const WaitingEdge& o) const {
         if (!NodeSet::equals(key, o.key)) return NodeSet::less(key, o.key);
         if (!NodeSet::equals(other, o.other)) return NodeSet::less(other, o.other);
         return selectivity < o.selectivity;
      }
   };
   struct BuildState {
      NodeSet visited;
      std::set<WaitingEdge> waitingEdges;
   };
   struct PairLess {
      bool operator()(const std::pair<NodeSet, NodeSet>& a, const std::pair<NodeSet, NodeSet>& b) const {
         if (!NodeSet::equals(a.first, b.first)) return NodeSet::less(a.first, b.first);
         return NodeSet::less(a.second, b.second);
      }
   };

   // The node of the relations n reached from the tree side t through an edge of the selectivity, and its subtree.
   Owned addNode(const NodeSet& n, const NodeSet& t, BuildState& state, NodeSet covered, const NodeSet& restriction, double selectivity) {
      RuntimeException::throwIfStackOverflowImminent(0);
      Owned node = makeNode(n, t, covered, selectivity);
      covered.unionWith(node->relations);
      state.visited.unionWith(node->relations);
      for (const Edge* edge : spanningTree)
         if (!tryEdge(edge->left, edge->right, edge->selectivity, *node, state, covered, restriction))
            tryEdge(edge->right, edge->left, edge->selectivity, *node, state, covered, restriction);
      std::vector<WaitingEdge> ready;
      for (auto it = state.waitingEdges.begin(); it != state.waitingEdges.end();) {
         if (NodeSet::isSubsetOf(it->key, state.visited)) {
            ready.push_back(*it);
            it = state.waitingEdges.erase(it);
         } else {
            ++it;
         }
      }
      // A far side placed meanwhile through another edge is not placed twice.
      for (const WaitingEdge& waiting : ready)
         if (!NodeSet::intersectsUnion(waiting.other, state.visited, restriction))
            attach(*node, addNode(waiting.other, waiting.key, state, covered, restriction, waiting.selectivity));
      return node;
   }

   static void attach(Node& parent, Owned child) {
      parent.subtreeRelations.unionWith(child->subtreeRelations);
      parent.children.push_back(std::move(child));
   }

   // Follows an edge from its side from, which touches the node, to its unvisited side to.
   bool tryEdge(const NodeSet& from, const NodeSet& to, double selectivity, Node& node, BuildState& state, const NodeSet& covered,
                const NodeSet& restriction) {
      if (!NodeSet::intersects(from, node.relations)) return false;
      if (NodeSet::intersectsUnion(to, state.visited, restriction)) return false;
      if (NodeSet::isSubsetOf(from, covered))
         attach(node, addNode(to, from, state, covered, restriction, selectivity));
      else
         state.waitingEdges.insert({from, to, selectivity});
      return true;
   }

   // The factor and cost of a chain below its root, by the rank rule's composition.
   static double chainCost(const Node& root) {
      double cost = 0, t = 1;
      for (const Node* node = root.children.empty() ? nullptr : root.children.front().get(); node;
           node = node->children.empty() ? nullptr : node->children.front().get()) {
         cost += t * node->cost;
         t *= node->t;
      }
      return cost;
   }

   Owned makeNode(const NodeSet& n, const NodeSet& t, const NodeSet& covered, double selectivity) {
      GroupSolution& group = groupSolutions[{t, n}];
      if (group.relations.empty()) {
         if (n.hasSingleElement()) {
            group.sequence = {n.lowest()};
            group.relations = n;
         } else {
            // Every relation of the group is tried as the root of its linearization; the cheapest chain wins, the
            // lowest root on ties.
            Owned best;
            double bestCost = 0;
            n.forEach([&](unsigned c) {
               BuildState candidateState;
               candidateState.visited = t;
               Owned candidate = addNode(NodeSet::fromIndices({c}), NodeSet(), candidateState, NodeSet(), covered, 0.0);
               candidate->linearize();
               double cost = chainCost(*candidate);
               if (!best || cost < bestCost) {
                  best = std::move(candidate);
                  bestCost = cost;
               }
            });
            for (const Node* node = best.get(); node && !NodeSet::isSubsetOf(n, group.relations);
                 node = node->children.empty() ? nullptr : node->children.front().get()) {
               group.sequence.insert(group.sequence.end(), node->sequence.begin(), node->sequence.end());
               group.relations.unionWith(node->relations);
            }
         }
         group.t = graph.estimateCardinality(group.relations) * selectivity;
      }
      auto node = std::make_unique<Node>(group.sequence, group.relations, group.t);
      node->missing = NodeSet::differenceOf(t, NodeSet::unionOf(group.relations, covered));
      return node;
   }

   const Graph& graph;
   std::vector<const Edge*> spanningTree;
   std::map<std::pair<NodeSet, NodeSet>, GroupSolution, PairLess> groupSolutions;
};

}
