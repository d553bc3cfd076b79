// The join graph of one region of joins: relations with their cardinalities, join edges between sets of
// relations with selectivities and join types, and filters over several relations; it estimates the rows of
// joined relation sets and writes itself as text for logs.
#pragma once

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace norda {

// Estimates join sizes from relations, edges and selections, where a node set names relations by
// their positions in relations. prepare sorts the edges and derives edgeOrder and distinctEdges
// from them. estimateCardinality walks edgeOrder, so prepare has to run after the last change to
// edges, including the cross edges that makeConnected appends. estimateJoin works from the rows of
// its two inputs when a single edge decides the join, and otherwise has estimateCardinality
// compute the whole set afresh. Connectivity comes from merging single-relation components along
// the edges.
template <class NodeSet>
class QueryGraph {
   public:
   // The values index typeNames in dump, so a new enumerator needs its name at the same position
   // there and a case in estimateOutput.
   enum class EdgeType : int32_t {
      Select = 0,
      Join,
      LeftOuterJoin,
      RightOuterJoin,
      FullOuterJoin,
      LeftSemiJoin,
      RightSemiJoin,
      LeftAntiJoin,
      RightAntiJoin,
      LeftMarkJoin,
      RightMarkJoin,
      LeftSingleJoin,
      RightSingleJoin,
      Cross
   };

   struct Relation {
      std::string name;
      double cardinality = 0;
      int32_t id = 0;
   };

   // A side may hold several relations; the edge then applies only when each side lies whole
   // within one input.
   struct Edge {
      NodeSet left;
      NodeSet right;
      // Further relations that must be in the union of both inputs, on whichever side, before the
      // edge applies; it may be empty.
      NodeSet required;
      // The fraction of row pairs that match; estimateOutput uses it as a probability, so it
      // belongs between 0 and 1.
      double selectivity = 1.0;
      // Puts the edge ahead of all edges without the flag in edgeOrder, whatever their
      // selectivities.
      bool keyJoin = false;
      EdgeType type = EdgeType::Join;

      // The rows that applying the edge to inputs of l and r rows produces.
      double estimateOutput(double l, double r) const;
      bool connects(const NodeSet& s1, const NodeSet& s2) const {
         NodeSet both = NodeSet::unionOf(s1, s2);
         if (!NodeSet::isSubsetOf(required, both)) return false;
         return (NodeSet::isSubsetOf(left, s1) && NodeSet::isSubsetOf(right, s2)) ||
                (NodeSet::isSubsetOf(left, s2) && NodeSet::isSubsetOf(right, s1));
      }
   };

   struct Selection {
      NodeSet relations;
      double selectivity = 1.0;
   };

   std::string name;
   std::vector<Relation> relations;
   std::vector<Edge> edges;
   // Positions in edges, in the order in which estimateCardinality tries them; stale as soon as
   // edges is reordered or extended.
   std::vector<uint32_t> edgeOrder;
   std::vector<Edge> distinctEdges;
   std::vector<Selection> selections;

   // "R" and two upper-case hexadecimal digits of the position modulo 256.
   static std::string relationName(uint32_t position) {
      char text[8];
      // Position 26 gives "R1A" and position 256 gives "R00" again, so the names are unique only
      // within the first 256 positions.
      std::snprintf(text, sizeof(text), "R%02X", position % 256);
      return text;
   }

   // The returned position is the number by which node sets refer to this relation, so relations
   // must not be reordered afterwards.
   uint32_t addRelation(const Relation& relation) {
      relations.push_back(relation);
      return static_cast<uint32_t>(relations.size() - 1);
   }
   void addEdge(const Edge& edge) { edges.push_back(edge); }
   void addSelection(const Selection& selection) { selections.push_back(selection); }

   // Sorts the edges by size, orders them for estimation (key joins first, then the most selective) and keeps one
   // edge per unordered pair of sides.
   void prepare();
   // A graph without relations has no component and counts as connected.
   bool isConnected() const { return mergeComponents().size() <= 1; }
   // Adds cross edges between the first two components until one component remains.
   void makeConnected();

   // The rows of joining S1 (c1 rows) with S2 (c2 rows); false when no edge connects them (the cross product).
   bool estimateJoin(const NodeSet& s1, double c1, const NodeSet& s2, double c2, double& result) const;
   // The rows of joining every relation of the set, from the relations, edges and selections inside it.
   double estimateCardinality(const NodeSet& s) const;

   void dump(std::ostream& out) const;

   private:
   struct SetLess {
      bool operator()(const NodeSet& a, const NodeSet& b) const { return NodeSet::less(a, b); }
   };
   using Components = std::set<NodeSet, SetLess>;
   Components mergeComponents() const;
   void mergeComponents(Components& components) const;
   void writeSet(std::ostream& out, const NodeSet& set) const;
};

namespace querygraph {
// A value that is not a number fails the comparison and also becomes 1. Without the floor, an
// estimate near zero would pull the product of every join above it towards zero.
inline double atLeastOne(double x) { return x >= 1.0 ? x : 1.0; }
}

// The power (1 - s)^r is the chance that a left row finds no partner among r rows. With l = 100, r
// = 10 and s = 0.1 it is about 0.349: the left anti join keeps about 34.9 rows, the left semi join
// 65.1, the inner join gives 100, and the left outer join 134.9, matches plus unmatched rows. As l
// belongs to the edge's left side, callers with swapped inputs must swap the counts.
template <class NodeSet>
double QueryGraph<NodeSet>::Edge::estimateOutput(double l, double r) const {
   using querygraph::atLeastOne;
   double s = selectivity;
   switch (type) {
      case EdgeType::Select: return (l * r) * s;
      case EdgeType::Join: return atLeastOne((l * r) * s);
      case EdgeType::LeftOuterJoin: return atLeastOne(l * std::pow(1 - s, r) + (l * r) * s);
      case EdgeType::RightOuterJoin: return atLeastOne(r * std::pow(1 - s, l) + (l * r) * s);
      case EdgeType::FullOuterJoin: return atLeastOne(r * std::pow(1 - s, l) + (l * std::pow(1 - s, r) + (l * r) * s));
      case EdgeType::LeftSemiJoin: return atLeastOne(l * (1 - std::pow(1 - s, r)));
      case EdgeType::RightSemiJoin: return atLeastOne(r * (1 - std::pow(1 - s, l)));
      case EdgeType::LeftAntiJoin: return atLeastOne(l * std::pow(1 - s, r));
      case EdgeType::RightAntiJoin: return atLeastOne(r * std::pow(1 - s, l));
      // Mark and single joins emit each row of the preserved side exactly once, so the selectivity
      // plays no part.
      case EdgeType::LeftMarkJoin:
      case EdgeType::LeftSingleJoin: return l;
      case EdgeType::RightMarkJoin:
      case EdgeType::RightSingleJoin: return r;
      case EdgeType::Cross: return l * r;
   }
   return (l * r) * s;
}

template <class NodeSet>
void QueryGraph<NodeSet>::prepare() {
   // This sort has to come first, because edgeOrder below stores positions in the sorted vector.
   // The sort is not stable, so edges of equal size may change places.
   if (!edges.empty())
      boost::sort::pdqsort_branchless(edges.begin(), edges.end(),
                                      [](const Edge& a, const Edge& b) { return a.left.count() + a.right.count() < b.left.count() + b.right.count(); });
   edgeOrder.clear();
   for (uint32_t i = 0; i < edges.size(); ++i) edgeOrder.push_back(i);
   boost::sort::pdqsort_branchless(edgeOrder.begin(), edgeOrder.end(), [&](uint32_t i, uint32_t j) {
      const Edge& a = edges[i];
      const Edge& b = edges[j];
      if (a.keyJoin != b.keyJoin) return a.keyJoin;
      return std::fabs(a.selectivity) < std::fabs(b.selectivity);
   });
   distinctEdges.clear();
   // Only the sides are compared, in both orientations. Of several edges over the same sides the
   // first in sorted order stays, and the type, selectivity and required set of the others do not
   // reach distinctEdges; edges still holds them all.
   for (const Edge& e : edges) {
      bool seen = false;
      for (const Edge& d : distinctEdges)
         if ((NodeSet::equals(d.left, e.left) && NodeSet::equals(d.right, e.right)) ||
             (NodeSet::equals(d.left, e.right) && NodeSet::equals(d.right, e.left))) {
            seen = true;
            break;
         }
      if (!seen) distinctEdges.push_back(e);
   }
}

template <class NodeSet>
void QueryGraph<NodeSet>::mergeComponents(Components& components) const {
   // One merge of the first component pair that an edge joins; false when there is none.
   auto mergeOnce = [&] {
      // Both loops run over all components, so testing left against c1 and right against c2 covers
      // either placement of the edge. An edge whose side spans several components is passed over
      // until earlier merges have brought that side together.
      for (const NodeSet& c1 : components)
         for (const Edge& e : edges) {
            if (!NodeSet::isSubsetOf(e.left, c1)) continue;
            for (const NodeSet& c2 : components) {
               if (NodeSet::equals(c1, c2) || !NodeSet::isSubsetOf(e.right, c2)) continue;
               // c1 and c2 refer to elements of the set, so they are copied before the erasures
               // destroy them. Returning right after the change keeps the loops from using
               // invalidated iterators.
               NodeSet first = c1, second = c2;
               components.erase(first);
               components.erase(second);
               components.insert(NodeSet::unionOf(first, second));
               return true;
            }
         }
      return false;
   };
   while (components.size() >= 2 && mergeOnce()) {
   }
}

template <class NodeSet>
typename QueryGraph<NodeSet>::Components QueryGraph<NodeSet>::mergeComponents() const {
   Components components;
   // Every relation starts as its own component, so one without edges stays alone.
   for (uint32_t i = 0; i < relations.size(); ++i) components.insert(NodeSet::fromIndices({i}));
   mergeComponents(components);
   return components;
}

template <class NodeSet>
void QueryGraph<NodeSet>::makeConnected() {
   Components components = mergeComponents();
   while (components.size() >= 2) {
      NodeSet c1 = *components.begin();
      NodeSet c2 = *std::next(components.begin());
      Edge cross;
      cross.left = c1;
      cross.right = c2;
      cross.selectivity = 1.0;
      cross.type = EdgeType::Cross;
      edges.push_back(cross);
      components.erase(c1);
      components.erase(c2);
      components.insert(NodeSet::unionOf(c1, c2));
      // The union may now contain a whole side of an edge over several relations. With relations
      // 0, 1, 2 and the edge {0,1} - {2}, a cross edge between {0} and {1} makes that edge usable,
      // and no second cross edge is needed.
      mergeComponents(components);
   }
}

template <class NodeSet>
bool QueryGraph<NodeSet>::estimateJoin(const NodeSet& s1, double c1, const NodeSet& s2, double c2, double& result) const {
   NodeSet both = NodeSet::unionOf(s1, s2);
   const Edge* connecting = nullptr;
   double e = 0;
   for (const Edge& edge : edges) {
      if (!NodeSet::isSubsetOf(edge.required, both)) continue;
      bool forward = NodeSet::isSubsetOf(edge.left, s1) && NodeSet::isSubsetOf(edge.right, s2);
      bool backward = !forward && NodeSet::isSubsetOf(edge.left, s2) && NodeSet::isSubsetOf(edge.right, s1);
      if (!forward && !backward) continue;
      // With a second connecting edge the formula of one edge no longer describes the join. The
      // whole set is estimated instead, and c1 and c2 are not used.
      if (connecting) {
         result = estimateCardinality(both);
         return true;
      }
      connecting = &edge;
      // The counts follow the edge's own sides, which matters for one-sided types: a left semi
      // join met backward must keep rows of s2.
      e = forward ? edge.estimateOutput(c1, c2) : edge.estimateOutput(c2, c1);
   }
   if (!connecting) {
      // The result is set even though false is returned; selections are not applied to it.
      result = c1 * c2;
      return false;
   }
   // Looks for edges that become applicable only through this join without connecting s1 to s2
   // themselves. For s1 = {0,1} and s2 = {2}, the edge {0} - {1,2} is one: its right side lies in
   // neither input. An edge wholly inside one input is skipped, since c1 or c2 is taken to include
   // it.
   for (const Edge& edge : edges) {
      if (&edge == connecting || !NodeSet::isSubsetOf(edge.left, both) || !NodeSet::isSubsetOf(edge.right, both) ||
          !NodeSet::isSubsetOf(edge.required, both))
         continue;
      NodeSet all = NodeSet::unionOf(NodeSet::unionOf(edge.left, edge.right), edge.required);
      if (NodeSet::isSubsetOf(all, s1) || NodeSet::isSubsetOf(all, s2)) continue;
      result = estimateCardinality(both);
      return true;
   }
   // Applies just the filters that first become complete with this union; those complete within
   // one input are taken to be in its count already.
   for (const Selection& selection : selections)
      if (NodeSet::isSubsetOf(selection.relations, both) && !NodeSet::isSubsetOf(selection.relations, s1) &&
          !NodeSet::isSubsetOf(selection.relations, s2))
         e *= selection.selectivity;
   result = e;
   return true;
}

// Merges components greedily along edgeOrder. With rows 100, 1000 and 10, an inner edge of
// selectivity 0.001 between the first two gives 100 rows, and one of 0.1 to the third gives 100 *
// 10 * 0.1 = 100. Components left unjoined are multiplied as a cross product, and an empty set
// starts from 1.
template <class NodeSet>
double QueryGraph<NodeSet>::estimateCardinality(const NodeSet& s) const {
   struct Component {
      NodeSet set;
      double cardinality;
   };
   std::vector<Component> components;
   s.forEach([&](unsigned i) { components.push_back({NodeSet::fromIndices({i}), relations[i].cardinality}); });
   std::vector<const Edge*> pending;
   for (uint32_t position : edgeOrder) {
      const Edge& edge = edges[position];
      if (NodeSet::isSubsetOf(edge.left, s) && NodeSet::isSubsetOf(edge.right, s) && NodeSet::isSubsetOf(edge.required, s))
         pending.push_back(&edge);
   }
   bool merged = true;
   // An edge over several relations may have to wait until other edges have joined its sides, so
   // passes repeat until one merges nothing.
   while (merged && !pending.empty()) {
      merged = false;
      for (size_t p = 0; p < pending.size();) {
         const Edge& edge = *pending[p];
         size_t l = 0;
         while (l < components.size() && !NodeSet::isSubsetOf(edge.left, components[l].set)) ++l;
         if (l == components.size()) {
            ++p;
            continue;
         }
         // Both sides are already together, so the edge is dropped without applying its
         // selectivity. In a triangle of plain edges with 0.01, 0.1 and 0.5, the first two join
         // everything and the 0.5 is ignored, which is why edgeOrder matters.
         if (NodeSet::isSubsetOf(edge.right, components[l].set)) {
            pending.erase(pending.begin() + p);
            continue;
         }
         size_t r = 0;
         while (r < components.size() && !NodeSet::isSubsetOf(edge.right, components[r].set)) ++r;
         if (r == components.size()) {
            ++p;
            continue;
         }
         double c = edge.estimateOutput(components[l].cardinality, components[r].cardinality);
         // The union goes into the lower slot and the last component fills the higher one. As low
         // < high, the slot removed at the end is never the one holding the union.
         size_t low = std::min(l, r), high = std::max(l, r);
         components[low] = {NodeSet::unionOf(components[l].set, components[r].set), c};
         if (high != components.size() - 1) components[high] = components.back();
         components.pop_back();
         pending.erase(pending.begin() + p);
         merged = true;
      }
   }
   double result = 1.0;
   for (const Component& component : components) result *= component.cardinality;
   for (const Selection& selection : selections)
      if (NodeSet::isSubsetOf(selection.relations, s)) result *= selection.selectivity;
   return result;
}

template <class NodeSet>
void QueryGraph<NodeSet>::writeSet(std::ostream& out, const NodeSet& set) const {
   set.forEach([&](unsigned i) { out << ' ' << relations[i].name; });
}

template <class NodeSet>
void QueryGraph<NodeSet>::dump(std::ostream& out) const {
   // An edge is written as "join R00 - R01 0.1", with " @" and the required relations before the
   // number if there are any. A selection also starts with "select", but has no names after the
   // dash.
   static const char* const typeNames[] = {"select",        "join",         "leftouterjoin", "rightouterjoin", "fullouterjoin",
                                           "leftsemijoin",  "rightsemijoin", "leftantijoin", "rightantijoin",  "leftmarkjoin",
                                           "rightmarkjoin", "leftsinglejoin", "rightsinglejoin", "cross"};
   out << "graph " << name << '\n';
   for (const Relation& relation : relations) out << "relation " << relation.name << ' ' << relation.cardinality << '\n';
   for (const Edge& edge : edges) {
      out << typeNames[static_cast<int32_t>(edge.type)];
      writeSet(out, edge.left);
      out << " -";
      writeSet(out, edge.right);
      if (!edge.required.empty()) {
         out << " @";
         writeSet(out, edge.required);
      }
      out << ' ' << edge.selectivity << '\n';
   }
   for (const Selection& selection : selections) {
      out << "select";
      writeSet(out, selection.relations);
      out << " - " << selection.selectivity << '\n';
   }
}

}
