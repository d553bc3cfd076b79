// A region of joins and Selects taken out of the operator tree for join ordering: its relations, its join edges with
// the relations each needs on either side, its filters, the tree of the joins it came from, and the operations that
// extract it, detect the conflicts between its join kinds, place its predicates and build the chosen order back.
#pragma once

#include "cts/algebra/operator/Join.hpp"
#include "cts/optimizer/BitSet.hpp"

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace norda {
class OptimizerContext;
struct PlanEntry;
}

namespace norda::algebra {

class Expression;
class IU;
class Operator;

// Relation indices of a region, in ascending order.
using RelationSet = BitSet;

// A predicate that applies once all its relations are present.
struct JoinFilter {
   std::unique_ptr<Expression> predicate;
   RelationSet relations;
   bool applied = false;
};

// A join predicate between relations of its two sides, with the further relations each side must hold first.
struct JoinEdge {
   std::unique_ptr<Expression> predicate;
   std::unique_ptr<Join::MarkerRecord> extras;
   RelationSet leftRelations;
   RelationSet rightRelations;
   RelationSet leftConflicts;
   RelationSet rightConflicts;
   RelationSet required;
   uint32_t kind = 0;
   // Not a plain equality of two columns of two relations.
   bool complex = false;
   bool applied = false;
};

class NullRejectionScope;

struct JoinRegion {
   std::vector<std::unique_ptr<Operator>> relations;
   // The relations each IU comes from: its relation, or all relations of the mark join that makes a marker.
   std::unordered_map<const IU*, RelationSet> iuRelations{8};
   std::vector<JoinFilter> filters;
   std::vector<JoinEdge> edges;
   // The cross products of inner joins that no predicate spans, joined into the graph when the edges leave it apart.
   std::vector<JoinEdge> crossEdges;
   // IUs a condition above the current position rejects NULLs of; present while the count is above 0.
   std::unordered_map<const IU*, uint32_t> nullRejected{8};
   NullRejectionScope* currentScope = nullptr;

   JoinRegion() {
      iuRelations.max_load_factor(1.0);
      nullRejected.max_load_factor(1.0);
   }
   // The union of the relations of the predicate's input IUs; IUs from outside the region add nothing.
   RelationSet referencedRelations(const Expression& predicate) const;
};

// A join of the extracted tree (two children) or a relation (none), with the sets conflict detection works on.
struct JoinTreeNode {
   RelationSet relations;
   std::unique_ptr<JoinTreeNode> left;
   std::unique_ptr<JoinTreeNode> right;
   const Join::MarkerRecord* extras = nullptr;
   uint32_t kind = 0;
   // The relations the node's own predicate needs.
   RelationSet syntacticSet;
   RelationSet totalSet;
   RelationSet conflictSet;
   std::set<const JoinTreeNode*> subtreeJoins;
   bool visited = false;

   bool isLeaf() const { return !left; }
};

// The IUs registered while the scope is current stay null-rejected until it closes.
class NullRejectionScope {
   public:
   explicit NullRejectionScope(JoinRegion& region);
   ~NullRejectionScope();
   NullRejectionScope(const NullRejectionScope&) = delete;
   NullRejectionScope& operator=(const NullRejectionScope&) = delete;

   void add(const IU* iu) { ius.push_back(iu); }

   private:
   JoinRegion& region;
   NullRejectionScope* previous;
   std::vector<const IU*> ius;
};

// The mirror of a join kind: Left and Right exchanged.
uint32_t mirrorKind(uint32_t kind);

// Whether the join may be dissolved into a region: it has no domain of outer values, its right side reads nothing of
// its left side, and no other operator refers to it.
bool isDissolvable(const Join& join);

// Takes the operator tree in the slot apart into the region; outNode receives the tree of its joins. Relations are
// optimized for the reordering pass with copies of the context first.
void extractJoinTree(JoinRegion& region, std::unique_ptr<Operator>& slot, std::unique_ptr<JoinTreeNode>& outNode, const OptimizerContext& context);
// The condition's null-rejecting conjuncts hold their IUs null-rejected in the current scope.
void registerNullRejecting(JoinRegion& region, const Expression& condition);
bool isNullRejected(const JoinRegion& region, const Operator& op);

// Pairs of join kinds (lower, upper) whose joins may be exchanged in the three ways join reordering knows.
bool isAssociative(uint32_t a, uint32_t b);
bool isLeftAsscom(uint32_t a, uint32_t b);
bool isRightAsscom(uint32_t a, uint32_t b);
// Fills totalSet, conflictSet and subtreeJoins of the node and of the nodes below it, once per node.
void computeConflicts(JoinTreeNode& node);
// Puts the predicate as low as the join kinds from the node down allow: into a Select on a relation, an inner edge,
// or a filter over its relations and extra.
void placePredicate(std::unique_ptr<Expression>&& predicate, JoinRegion& region, JoinTreeNode& node, const RelationSet& extra);
// An empty side becomes the node's whole side.
void applySideDefaults(RelationSet& left, RelationSet& right, const JoinTreeNode& node);

// Whether building the plan tree would apply every outer, semi, anti, mark and single edge, and every edge with
// conflicts, as the join that first connects its sides.
bool keepsJoinSemantics(const JoinRegion& region, const PlanEntry& root);
// Builds the operators of the plan tree into the slot; the relations of the tree.
RelationSet reconstructJoinTree(JoinRegion& region, std::unique_ptr<Operator>& slot, const PlanEntry& entry);

// Filters over equal relation sets become one AND.
void mergeFilters(std::vector<JoinFilter>& filters);
// Inner and semi edges over equal sets (also crosswise) become one; an inner edge merged into a semi edge takes its
// kind.
void mergeEdges(std::vector<JoinEdge>& edges);
// Edges of plain equalities before the others.
void orderBySimplicity(std::vector<JoinEdge>& edges);

// Join ordering of the region whose topmost join is in the slot; the slot receives the rebuilt tree.
void reorderJoinRegion(std::unique_ptr<Operator>& slot, OptimizerContext& context);

}
