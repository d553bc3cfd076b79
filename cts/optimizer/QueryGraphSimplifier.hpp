// The ranked simplification steps of a query graph: of two edges that share a side, the one whose other side would
// better be joined later is widened by the other edge's far side, so that it can only be applied after it. The
// steps come out by falling benefit, each consistent with the order the earlier ones imposed.
#pragma once

#include "cts/optimizer/IncrementalTopologicalOrder.hpp"
#include "cts/optimizer/QueryGraph.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace norda {

// Ranks ways to restrict the join order, with one record per graph edge holding sides that grow as
// steps are taken. The constructor computes for each edge its possible partners, the benefit of
// each and the best one. nextStep takes the highest benefit over all records, widens that edge and
// refreshes only the records this touches. applySteps repeats the same widenings on a separate
// edge vector. Positions identify edges throughout, so the graph must outlive this object and its
// edges must keep their order meanwhile.
template <class NodeSet>
class QueryGraphSimplifier {
   public:
   using Graph = QueryGraph<NodeSet>;
   using Edge = typename Graph::Edge;
   // (widened edge, edge whose side it took), as positions in the graph's edges.
   using Step = std::pair<uint32_t, uint32_t>;

   explicit QueryGraphSimplifier(const Graph& graph);

   // The best remaining step, or false when none is left.
   bool nextStep(Step& step);
   // Replays the steps at positions from .. to-1 on a copy of the graph's edges.
   static void applySteps(std::vector<Edge>& edges, const std::vector<Step>& steps, size_t from, size_t to);

   private:
   // The current state of one edge: sides as widened so far, while the graph's own edge stays
   // unchanged.
   struct Record {
      NodeSet left, right, required;
      // Partners that this edge could still be widened by, each with its benefit.
      std::map<uint32_t, double> neighbours;
      // The edges that list this one among their neighbours. It must mirror their maps, since
      // nextStep uses it to find the benefits that a widening makes stale.
      std::set<uint32_t> reverseNeighbours;
      // Partners already taken or refused. Entries are never removed, so each ordered pair is
      // tried at most once and nextStep must run out of steps.
      std::set<uint32_t> handled;
      bool hasBest = false;
      // Meaningful only while hasBest is set; the same holds for bestBenefit.
      uint32_t bestPartner = 0;
      double bestBenefit = 0;
      double leftCardinality = 0, rightCardinality = 0;
      double selectivity = 1;
   };

   // Which sides two edges share (1 to 4), or 0.
   static int sharedSide(const NodeSet& aLeft, const NodeSet& aRight, const NodeSet& bLeft, const NodeSet& bRight);
   static void widen(NodeSet& left, NodeSet& right, const NodeSet& partnerLeft, const NodeSet& partnerRight, int side);

   double estimateSideCardinality(const NodeSet& s) const;
   bool isNeighbour(uint32_t a, uint32_t b) const;
   double orderingBenefit(uint32_t a, uint32_t b) const;
   void recomputeBest(Record& record);

   const Graph& graph;
   // Parallel to graph.edges: record i belongs to edge i.
   std::vector<Record> records;
   IncrementalTopologicalOrder precedence;
};

// The relation has a direction: a side of b must lie within a side of a, not the other way round.
// For a = {0,2} - {1} and b = {0} - {3} the result is 1, but with the arguments exchanged it is 0.
// The far sides must not overlap either. When several cases fit, the lowest number wins.
template <class NodeSet>
int QueryGraphSimplifier<NodeSet>::sharedSide(const NodeSet& aLeft, const NodeSet& aRight, const NodeSet& bLeft, const NodeSet& bRight) {
   if (NodeSet::isSubsetOf(bLeft, aLeft) && !NodeSet::intersects(bRight, aRight)) return 1;
   if (NodeSet::isSubsetOf(bLeft, aRight) && !NodeSet::intersects(bRight, aLeft)) return 2;
   if (NodeSet::isSubsetOf(bRight, aLeft) && !NodeSet::intersects(bLeft, aRight)) return 3;
   if (NodeSet::isSubsetOf(bRight, aRight) && !NodeSet::intersects(bLeft, aLeft)) return 4;
   return 0;
}

// Adds the partner's far side to the side both share. Widening {0} - {1} by {0} - {2} is case 1
// and gives {0,2} - {1}, which cannot apply until 0 and 2 are joined. Side 0 changes nothing.
template <class NodeSet>
void QueryGraphSimplifier<NodeSet>::widen(NodeSet& left, NodeSet& right, const NodeSet& partnerLeft, const NodeSet& partnerRight, int side) {
   switch (side) {
      case 1: left.unionWith(partnerRight); break;
      case 2: right.unionWith(partnerRight); break;
      case 3: left.unionWith(partnerLeft); break;
      case 4: right.unionWith(partnerLeft); break;
      default: break;
   }
}

// A simpler estimate than QueryGraph::estimateCardinality: it multiplies the cardinalities by the
// selectivity of every edge and selection inside the set, whatever the edge type and without a
// floor of one row. It reads the graph's original edges, so earlier widenings do not alter which
// edges count.
template <class NodeSet>
double QueryGraphSimplifier<NodeSet>::estimateSideCardinality(const NodeSet& s) const {
   if (s.hasSingleElement()) return graph.relations[s.lowest()].cardinality;
   double result = 1.0;
   s.forEach([&](unsigned i) { result *= graph.relations[i].cardinality; });
   for (const Edge& edge : graph.edges)
      if (NodeSet::isSubsetOf(edge.left, s) && NodeSet::isSubsetOf(edge.right, s)) result *= edge.selectivity;
   for (const auto& selection : graph.selections)
      if (NodeSet::isSubsetOf(selection.relations, s)) result *= selection.selectivity;
   return result;
}

// Besides sharing a side and being untried, b must bring a relation that a does not cover yet;
// otherwise widening a by b would add nothing.
template <class NodeSet>
bool QueryGraphSimplifier<NodeSet>::isNeighbour(uint32_t a, uint32_t b) const {
   const Record& p = records[a];
   const Record& q = records[b];
   if (a == b || sharedSide(p.left, p.right, q.left, q.right) == 0 || p.handled.count(b)) return false;
   return !NodeSet::isSubsetOf(NodeSet::unionOf(q.left, q.right), NodeSet::unionOf(p.left, p.right));
}

// Above 1 means that joining b's far side first is cheaper. With x = 100, aOther = 1000, sA = 0.1,
// bOther = 10 and sB = 0.01, a first costs 10000 + 1000 = 11000 rows and b first 10 + 1000 = 1010,
// a benefit of about 10.9. Every edge is treated as an inner join here.
template <class NodeSet>
double QueryGraphSimplifier<NodeSet>::orderingBenefit(uint32_t a, uint32_t b) const {
   const Record& p = records[a];
   const Record& q = records[b];
   int side = sharedSide(p.left, p.right, q.left, q.right);
   bool aSharesLeft = side == 1 || side == 3, bSharesLeft = side == 1 || side == 2;
   double aShared = aSharesLeft ? p.leftCardinality : p.rightCardinality;
   double aOther = aSharesLeft ? p.rightCardinality : p.leftCardinality;
   double bShared = bSharesLeft ? q.leftCardinality : q.rightCardinality;
   double bOther = bSharesLeft ? q.rightCardinality : q.leftCardinality;
   // The two versions of the shared side can differ in size once one of them has been widened; the
   // larger count stands for both.
   double x = bShared > aShared ? bShared : aShared;
   double sA = p.selectivity, sB = q.selectivity;
   // The sum of the intermediate results with A's far side joined first, over that with B's far side first.
   return ((bOther * sB + 1) * ((aOther * x) * sA)) / ((aOther * sA + 1) * ((bOther * x) * sB));
}

template <class NodeSet>
void QueryGraphSimplifier<NodeSet>::recomputeBest(Record& record) {
   record.hasBest = false;
   record.bestBenefit = 0;
   // Partners come in ascending position and only a strictly greater benefit replaces, so the
   // lowest position wins a tie.
   for (const auto& [partner, benefit] : record.neighbours)
      if (!record.hasBest || benefit > record.bestBenefit) {
         record.hasBest = true;
         record.bestPartner = partner;
         record.bestBenefit = benefit;
      }
}

template <class NodeSet>
QueryGraphSimplifier<NodeSet>::QueryGraphSimplifier(const Graph& g) : graph(g), precedence(static_cast<uint32_t>(g.edges.size())) {
   auto m = static_cast<uint32_t>(g.edges.size());
   records.resize(m);
   for (uint32_t i = 0; i < m; ++i) {
      Record& r = records[i];
      const Edge& edge = g.edges[i];
      r.left = edge.left;
      r.right = edge.right;
      r.required = edge.required;
      r.selectivity = edge.selectivity;
      // The benefits computed further down read both cardinalities, so all records must be filled
      // before the first call of orderingBenefit.
      r.leftCardinality = estimateSideCardinality(r.left);
      r.rightCardinality = estimateSideCardinality(r.right);
   }
   // An edge within one side of another must be applied before it.
   for (uint32_t j = 0; j < m; ++j)
      for (uint32_t k = 0; k < m; ++k) {
         if (j == k) continue;
         NodeSet both = NodeSet::unionOf(records[j].left, records[j].right);
         if (NodeSet::isSubsetOf(both, records[k].left) || NodeSet::isSubsetOf(both, records[k].right)) precedence.addEdge(j, k);
      }
   for (uint32_t p = 0; p < m; ++p) {
      for (uint32_t q = 0; q < m; ++q) {
         if (!isNeighbour(p, q)) continue;
         // The benefit and its reverse entry are stored together; nextStep relies on finding both.
         records[p].neighbours[q] = orderingBenefit(p, q);
         records[q].reverseNeighbours.insert(p);
      }
      recomputeBest(records[p]);
   }
}

template <class NodeSet>
bool QueryGraphSimplifier<NodeSet>::nextStep(Step& step) {
   auto m = static_cast<uint32_t>(records.size());
   for (;;) {
      bool found = false;
      uint32_t i = 0;
      for (uint32_t r = 0; r < m; ++r) {
         if (records[r].neighbours.empty()) continue;
         // The lowest index wins among equals; a benefit that is not a number replaces.
         if (!found || !(records[i].bestBenefit >= records[r].bestBenefit)) {
            found = true;
            i = r;
         }
      }
      if (!found) return false;
      Record& widened = records[i];
      uint32_t j = widened.bestPartner;
      int side = sharedSide(widened.left, widened.right, records[j].left, records[j].right);
      if (side != 0 && precedence.addEdge(i, j)) {
         // The side, then its cardinality, then handled must be updated before any benefit is
         // computed below, because isNeighbour and orderingBenefit read all three.
         widen(widened.left, widened.right, records[j].left, records[j].right, side);
         if (side == 1 || side == 3)
            widened.leftCardinality = estimateSideCardinality(widened.left);
         else
            widened.rightCardinality = estimateSideCardinality(widened.right);
         widened.handled.insert(j);
         step = {i, j};
         // The set is moved out because the loop inserts the edges that remain neighbours into the
         // emptied original.
         std::set<uint32_t> detached = std::move(widened.reverseNeighbours);
         widened.reverseNeighbours.clear();
         for (uint32_t p : detached) {
            Record& other = records[p];
            // The old best is kept for comparison. A full search is needed only if the new benefit
            // beats it or if edge i was itself the best partner, whose value may have fallen;
            // otherwise the stored best still holds.
            double oldBest = other.bestBenefit;
            if (isNeighbour(p, i)) {
               double u = orderingBenefit(p, i);
               other.neighbours[i] = u;
               widened.reverseNeighbours.insert(p);
               if (oldBest < u || (other.hasBest && other.bestPartner == i)) recomputeBest(other);
            } else {
               other.neighbours.erase(i);
               if (other.hasBest && other.bestPartner == i) recomputeBest(other);
            }
         }
         widened.hasBest = false;
         widened.bestBenefit = 0;
         // Widening changes the shared side and its row count, so all partners of edge i are
         // judged again. Partner j drops out here because it is now in handled. The best is
         // tracked along the way with the same tie rule as in recomputeBest.
         for (uint32_t s = 0; s < m; ++s) {
            if (s == i) continue;
            if (isNeighbour(i, s)) {
               double benefit = orderingBenefit(i, s);
               widened.neighbours[s] = benefit;
               records[s].reverseNeighbours.insert(i);
               if (!widened.hasBest || benefit > widened.bestBenefit) {
                  widened.hasBest = true;
                  widened.bestPartner = s;
                  widened.bestBenefit = benefit;
               }
            } else {
               widened.neighbours.erase(s);
               records[s].reverseNeighbours.erase(i);
            }
         }
         return true;
      }
      // The pair was refused: it is struck from both records and never offered again, and the
      // search starts over with the next best candidate.
      widened.handled.insert(j);
      widened.neighbours.erase(j);
      records[j].reverseNeighbours.erase(i);
      recomputeBest(widened);
   }
}

// The vector must hold the edges at the graph's positions, with the steps before from already
// applied. Each side is determined from the current, partly widened edges, so skipping or
// reordering steps could select another side or none.
template <class NodeSet>
void QueryGraphSimplifier<NodeSet>::applySteps(std::vector<Edge>& edges, const std::vector<Step>& steps, size_t from, size_t to) {
   for (size_t s = from; s < to; ++s) {
      Edge& widened = edges[steps[s].first];
      const Edge& partner = edges[steps[s].second];
      int side = sharedSide(widened.left, widened.right, partner.left, partner.right);
      NodeSet partnerLeft = partner.left, partnerRight = partner.right;
      widen(widened.left, widened.right, partnerLeft, partnerRight, side);
   }
}

}
