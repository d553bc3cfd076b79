// Which relations a join needs on each side before its predicate may be evaluated in another order (from the join
// kinds below it), and the placement of a predicate as low as the join kinds let it go.
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/JoinRegion.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace norda::algebra {

namespace {

using KindPair = std::pair<uint32_t, uint32_t>;

// Inner and the Left kinds other than full outer; Inner and the Right kinds other than full outer.
constexpr std::array<uint32_t, 6> leftKinds = {0, 1, 4, 6, 8, 10};
constexpr std::array<uint32_t, 6> rightKinds = {0, 2, 5, 7, 9, 11};

// The 36 pairs of first x second, sorted.
constexpr std::array<KindPair, 36> pairsOf(const std::array<uint32_t, 6>& first, const std::array<uint32_t, 6>& second) {
   std::array<KindPair, 36> result{};
   size_t n = 0;
   for (uint32_t a : first)
      for (uint32_t b : second) result[n++] = {a, b};
   return result;
}

constexpr std::array<KindPair, 36> associativePairs = pairsOf(rightKinds, leftKinds);
constexpr std::array<KindPair, 36> leftAsscomPairs = pairsOf(leftKinds, leftKinds);
constexpr std::array<KindPair, 36> rightAsscomPairs = pairsOf(rightKinds, rightKinds);

bool inTable(const std::array<KindPair, 36>& table, uint32_t a, uint32_t b) { return std::binary_search(table.begin(), table.end(), KindPair{a, b}); }

bool inKinds(const std::array<uint32_t, 6>& kinds, uint32_t kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

// A predicate from above may go into that input of a join of the kind.
bool mayDescendLeft(uint32_t kind) { return inKinds(leftKinds, kind); }
bool mayDescendRight(uint32_t kind) { return inKinds(rightKinds, kind); }

// An equality of two columns of two relations.
bool isSimpleEquality(const Expression& predicate, const RelationSet& relations) {
   if (predicate.getKind() != ExpressionKind::Comparison || relations.count() != 2) return false;
   auto& comparison = static_cast<const Comparison&>(predicate);
   if (comparison.getMode() != Comparison::Mode::Equal && comparison.getMode() != Comparison::Mode::Is) return false;
   return comparison.getLeft().getKind() == ExpressionKind::IURef && comparison.getRight().getKind() == ExpressionKind::IURef;
}

void addFilter(JoinRegion& region, std::unique_ptr<Expression>&& predicate, const RelationSet& rels, const RelationSet& extra) {
   region.filters.push_back({std::move(predicate), RelationSet::unionOf(rels, extra), false});
}

}

static_assert(std::is_sorted(associativePairs.begin(), associativePairs.end()));
static_assert(std::is_sorted(leftAsscomPairs.begin(), leftAsscomPairs.end()));
static_assert(std::is_sorted(rightAsscomPairs.begin(), rightAsscomPairs.end()));

bool isAssociative(uint32_t a, uint32_t b) { return inTable(associativePairs, a, b); }
bool isLeftAsscom(uint32_t a, uint32_t b) { return inTable(leftAsscomPairs, a, b); }
bool isRightAsscom(uint32_t a, uint32_t b) { return inTable(rightAsscomPairs, a, b); }

void computeConflicts(JoinTreeNode& node) {
   if (node.visited) return;
   node.visited = true;
   node.totalSet = node.syntacticSet;
   if (node.isLeaf()) return;
   computeConflicts(*node.left);
   computeConflicts(*node.right);
   uint32_t a = node.kind;
   // The lower join comes first in both tests of the left subtree; of the right subtree, it is second for
   // associativity and first for right commutativity.
   for (const JoinTreeNode* n : node.left->subtreeJoins) {
      if (!isAssociative(n->kind, a)) node.conflictSet.unionWith(n->left->totalSet);
      if (!isLeftAsscom(n->kind, a)) node.conflictSet.unionWith(n->right->totalSet);
   }
   for (const JoinTreeNode* n : node.right->subtreeJoins) {
      if (!isAssociative(a, n->kind)) node.conflictSet.unionWith(n->right->totalSet);
      if (!isRightAsscom(n->kind, a)) node.conflictSet.unionWith(n->left->totalSet);
   }
   node.totalSet.unionWith(node.conflictSet);
   node.subtreeJoins.insert(&node);
   node.subtreeJoins.insert(node.left->subtreeJoins.begin(), node.left->subtreeJoins.end());
   node.subtreeJoins.insert(node.right->subtreeJoins.begin(), node.right->subtreeJoins.end());
}

// Joins with a domain of outer values are not dissolved into regions, so no edge spans a domain here.
void applySideDefaults(RelationSet& left, RelationSet& right, const JoinTreeNode& node) {
   if (left.empty()) left = node.left->relations;
   if (right.empty()) right = node.right->relations;
}

void placePredicate(std::unique_ptr<Expression>&& predicate, JoinRegion& region, JoinTreeNode& start, const RelationSet& extra) {
   RelationSet rels = region.referencedRelations(*predicate);
   JoinTreeNode* node = &start;
   while (true) {
      if (node->isLeaf()) {
         std::unique_ptr<Operator>& relation = region.relations[node->relations.lowest()];
         if (relation->getKind() == OperatorKind::Select) {
            andPredicates(static_cast<Select&>(*relation).getConditionSlot(), std::move(predicate));
            relation->resetEstimates();
         } else {
            relation = std::make_unique<Select>(std::move(relation), std::move(predicate));
         }
         return;
      }
      // A predicate that reads no relation of the region takes the left way down as far as the kinds allow.
      if (RelationSet::isSubsetOf(rels, node->left->relations)) {
         if (!mayDescendLeft(node->kind)) return addFilter(region, std::move(predicate), rels, extra);
         node = node->left.get();
      } else if (RelationSet::isSubsetOf(rels, node->right->relations)) {
         if (!mayDescendRight(node->kind)) return addFilter(region, std::move(predicate), rels, extra);
         node = node->right.get();
      } else {
         break;
      }
   }
   // A predicate on the marker of this mark join is evaluated above it.
   if (node->extras && node->extras->marker && predicate->collectInputs().contains(node->extras->marker.get()))
      return addFilter(region, std::move(predicate), rels, extra);
   RelationSet leftRefs = RelationSet::intersectionOf(rels, node->left->relations);
   RelationSet rightRefs = RelationSet::differenceOf(rels, node->left->relations);
   applySideDefaults(leftRefs, rightRefs, *node);
   JoinEdge edge;
   edge.complex = !isSimpleEquality(*predicate, rels);
   edge.predicate = std::move(predicate);
   edge.leftRelations = std::move(leftRefs);
   edge.rightRelations = std::move(rightRefs);
   edge.leftConflicts = RelationSet::intersectionOf(extra, node->left->relations);
   edge.rightConflicts = RelationSet::intersectionOf(extra, node->right->relations);
   region.edges.push_back(std::move(edge));
}

}
