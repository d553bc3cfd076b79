// Taking a tree of joins and Selects apart into a join region: relations, edges of the joins' predicates and filters,
// with outer joins whose padded side a condition above rejects NULLs of simplified on the way.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/JoinRegion.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"

#include <utility>

namespace norda::algebra {

namespace {

// Dissolves an operator tree into relations, filters and edges of a region and builds a tree of
// JoinTreeNodes alongside. extractJoinTree recurses through Selects and dissolvable joins;
// whatever else it meets is optimized on its own and becomes a numbered relation. On the way down,
// null-rejecting join conditions are counted in region.nullRejected under the current
// NullRejectionScope, and workingKind reads these counts to turn outer joins into simpler kinds.
// On the way up, conjuncts are resolved to relation sets through region.iuRelations, so the inputs
// must be extracted before a condition is split.
const InlineableExpressions noInlineable;

bool isKind(uint32_t kind, std::initializer_list<uint32_t> kinds) {
   for (uint32_t k : kinds)
      if (k == kind) return true;
   return false;
}

// Conjuncts of the join's condition over one input alone may filter that input (by the join's own kind).
bool mayPushLeft(uint32_t kind, bool nullableMarker) { return isKind(kind, {0, 2, 5, 7, 11}) || (kind == 9 && !nullableMarker); }
// Kind 1, for instance, keeps left rows that find no partner, so a conjunct over the left input
// alone must stay in the join, while one over the right input may filter that input beforehand.
bool mayPushRight(uint32_t kind, bool nullableMarker) { return isKind(kind, {0, 1, 4, 6, 10}) || (kind == 8 && !nullableMarker); }

// Each input gets a scope of its own: null rejections registered inside the left input are gone
// before the right input is visited, while those of the joins above stay visible in both.
void extractInput(JoinRegion& region, std::unique_ptr<Operator>& slot, std::unique_ptr<JoinTreeNode>& node, const OptimizerContext& context) {
   NullRejectionScope scope(region);
   extractJoinTree(region, slot, node, context);
}

std::unique_ptr<JoinTreeNode> joinNode(std::unique_ptr<JoinTreeNode>&& left, std::unique_ptr<JoinTreeNode>&& right, uint32_t kind) {
   auto node = std::make_unique<JoinTreeNode>();
   // The union is taken before the moves below, which leave left and right null.
   node->relations = RelationSet::unionOf(left->relations, right->relations);
   node->left = std::move(left);
   node->right = std::move(right);
   node->kind = kind;
   return node;
}

// The working kind of the join and whether its condition rejects NULLs for the joins below it.
uint32_t workingKind(const JoinRegion& region, Join& join, bool& registers) {
   auto k = static_cast<uint32_t>(join.getJoinType());
   registers = true;
   switch (k) {
      case 0:
      case 4:
      case 5: return k;
      // As long as the join still pads rows, its condition does not hold for every row it
      // produces, so registers stays false unless the kind drops to 0.
      case 1: registers = isNullRejected(region, *join.getRight()); return registers ? 0 : 1;
      case 2: registers = isNullRejected(region, *join.getLeft()); return registers ? 0 : 2;
      // Rejecting the NULLs of one input drops the rows padded on that side: with only the left
      // input rejected the join goes on as kind 1, with only the right as kind 2, with both as
      // kind 0.
      case 3: {
         bool left = isNullRejected(region, *join.getLeft());
         bool right = isNullRejected(region, *join.getRight());
         registers = left && right;
         return left ? (right ? 0 : 1) : (right ? 2 : 3);
      }
      default: registers = false; return k;
   }
}

void extractPureInner(JoinRegion& region, Join& join, std::unique_ptr<JoinTreeNode>& outNode, const OptimizerContext& context) {
   std::unique_ptr<Expression>& condition = join.getConditionSlot();
   // Registered before the inputs are extracted, so that this condition can already simplify outer
   // joins below.
   if (condition) registerNullRejecting(region, *condition);
   // Both contexts read the inputs, which extraction moves out.
   OptimizerContext leftContext = join.leftContext(context), rightContext = join.rightContext(context);
   std::unique_ptr<JoinTreeNode> left, right;
   extractInput(region, join.getLeft(), left, leftContext);
   extractInput(region, join.getRight(), right, rightContext);
   std::unique_ptr<JoinTreeNode> node = joinNode(std::move(left), std::move(right), 0);
   node->syntacticSet = node->relations;
   computeConflicts(*node);
   PredicateList conjuncts;
   if (condition) {
      condition->optimize(OptimizerPass::Reordering, condition, true, noInlineable);
      conjuncts = getConjuncts(condition);
   }
   bool spans = false;
   for (auto& conjunct : conjuncts) {
      RelationSet rels = region.referencedRelations(*conjunct);
      // With relation 0 on the left and 1 on the right, only a conjunct that reads both connects
      // the sides; one over 0 alone leaves spans false. The test comes before the conjunct is
      // moved away.
      if (RelationSet::intersects(rels, node->left->relations) && RelationSet::intersects(rels, node->right->relations)) spans = true;
      placePredicate(std::move(conjunct), region, *node, node->conflictSet);
   }
   // A join that no predicate spans is a cross product of its sides; the edge is used when the region's edges do not
   // connect the relations otherwise, so that no product is added where an outer join's sides need each other.
   if (!spans) {
      JoinEdge edge;
      edge.predicate = Const::createBool(true);
      edge.leftRelations = node->left->relations;
      edge.rightRelations = node->right->relations;
      edge.leftConflicts = RelationSet::intersectionOf(node->conflictSet, node->left->relations);
      edge.rightConflicts = RelationSet::intersectionOf(node->conflictSet, node->right->relations);
      region.crossEdges.push_back(std::move(edge));
   }
   outNode = std::move(node);
}

void extractGeneral(JoinRegion& region, Join& join, uint32_t t, std::unique_ptr<JoinTreeNode>& outNode, const OptimizerContext& context) {
   auto k = static_cast<uint32_t>(join.getJoinType());
   // Both contexts read the inputs, which extraction moves out.
   OptimizerContext leftContext = join.leftContext(context), rightContext = join.rightContext(context);
   std::unique_ptr<JoinTreeNode> left, right;
   extractInput(region, join.getLeft(), left, leftContext);
   extractInput(region, join.getRight(), right, rightContext);
   std::unique_ptr<JoinTreeNode> node = joinNode(std::move(left), std::move(right), t);
   // Read before the edge takes the record out of the join's slot further down.
   node->extras = join.getMarkerRecord();
   const IU* marker = join.getMarker();
   // A predicate above that reads the marker depends on the whole join, so the marker stands for
   // the relations of both sides.
   if ((t == 8 || t == 9) && marker) region.iuRelations.emplace(marker, node->relations);
   bool nullableMarker = marker && marker->getType().isNullable();
   std::unique_ptr<Expression>& condition = join.getConditionSlot();
   // TRUE refers to no relation, so it is not pushed into an input, and the code below can rely on
   // a condition being there.
   if (!condition) condition = Const::createBool(true);
   condition->optimize(OptimizerPass::Reordering, condition, !nullableMarker, noInlineable);
   computeConflicts(*node->left);
   computeConflicts(*node->right);
   PredicateList kept;
   for (auto& conjunct : getConjuncts(condition)) {
      RelationSet rels = region.referencedRelations(*conjunct);
      bool leftRefs = RelationSet::intersects(rels, node->left->relations);
      bool rightRefs = RelationSet::intersects(rels, node->right->relations);
      // The declared kind k decides what may be pushed, while t labels the node and the edge: a
      // join of kind 1 simplified to 0 still keeps a conjunct over its left input in the edge.
      if (leftRefs && !rightRefs && mayPushLeft(k, nullableMarker))
         placePredicate(std::move(conjunct), region, *node->left, node->left->totalSet);
      else if (rightRefs && !leftRefs && mayPushRight(k, nullableMarker))
         placePredicate(std::move(conjunct), region, *node->right, node->right->totalSet);
      else
         kept.push_back(std::move(conjunct));
   }
   std::unique_ptr<Expression> predicate = makeConjunction(kept);
   RelationSet rels = region.referencedRelations(*predicate);
   RelationSet leftRefs = RelationSet::intersectionOf(rels, node->left->relations);
   RelationSet rightRefs = RelationSet::intersectionOf(rels, node->right->relations);
   // A predicate that reads one side or none leaves an empty set here, so the defaults are applied
   // before syntacticSet and the edge are built from the two sets.
   applySideDefaults(leftRefs, rightRefs, *node);
   node->syntacticSet = RelationSet::unionOf(leftRefs, rightRefs);
   computeConflicts(*node);
   JoinEdge edge;
   edge.predicate = std::move(predicate);
   edge.extras = std::move(join.getMarkerRecordSlot());
   edge.leftRelations = std::move(leftRefs);
   edge.rightRelations = std::move(rightRefs);
   edge.leftConflicts = RelationSet::intersectionOf(node->conflictSet, node->left->relations);
   edge.rightConflicts = RelationSet::intersectionOf(node->conflictSet, node->right->relations);
   edge.kind = t;
   region.edges.push_back(std::move(edge));
   outNode = std::move(node);
}

}

RelationSet JoinRegion::referencedRelations(const Expression& predicate) const {
   // IUs without an entry in iuRelations are passed over, so a predicate that reads no others
   // gives an empty set.
   RelationSet result;
   for (const IU* iu : predicate.collectInputs())
      if (auto it = iuRelations.find(iu); it != iuRelations.end()) result.unionWith(it->second);
   return result;
}

// Scopes form a stack through previous and must therefore end in the reverse order of their
// creation.
NullRejectionScope::NullRejectionScope(JoinRegion& region) : region(region), previous(region.currentScope) { region.currentScope = this; }

// Takes back this scope's registrations only. An IU counted once here and once by an outer scope
// drops from 2 to 1 and stays rejected; the entry goes away at 0, because isNullRejected tests for
// presence and not for the count.
NullRejectionScope::~NullRejectionScope() {
   for (const IU* iu : ius) {
      auto it = region.nullRejected.find(iu);
      if (--it->second == 0) region.nullRejected.erase(it);
   }
   region.currentScope = previous;
}

void registerNullRejecting(JoinRegion& region, const Expression& condition) {
   if (condition.getKind() == ExpressionKind::BuiltinFunction) {
      auto& builtin = static_cast<const BuiltinExpression&>(condition);
      if (builtin.getFunctionId() == FunctionDescriptor::andFunction) {
         // Each argument of an AND has to hold by itself, so one null-rejecting argument counts
         // even if its neighbours are not null-rejecting.
         for (const auto& argument : builtin.getArguments()) registerNullRejecting(region, *argument);
         return;
      }
   }
   if (!condition.isNullRejecting() || !region.currentScope) return;
   for (const IU* iu : condition.collectInputs()) {
      ++region.nullRejected[iu];
      region.currentScope->add(iu);
   }
}

bool isNullRejected(const JoinRegion& region, const Operator& op) {
   // One rejected IU is enough, since a padded row has NULL in all columns of the padded side at
   // once.
   for (const IU* iu : op.getProducedIUSet())
      if (region.nullRejected.count(iu)) return true;
   return false;
}

uint32_t mirrorKind(uint32_t kind) { return static_cast<uint32_t>(mirrorJoinType(static_cast<JoinType>(kind))); }

// collectConditionInputs uses the same test to decide how far to descend. The two walks must
// agree, or the relations would not be asked for the columns that the dissolved conditions read.
bool isDissolvable(const Join& join) { return !join.hasMagic() && !join.isDependent() && join.getReferences().empty(); }

void extractJoinTree(JoinRegion& region, std::unique_ptr<Operator>& slot, std::unique_ptr<JoinTreeNode>& outNode, const OptimizerContext& context) {
   if (slot->getKind() == OperatorKind::Select && slot->getReferences().empty()) {
      auto& select = static_cast<Select&>(*slot);
      // Which rows a volatile condition keeps depends on how many there are.
      OptimizerContext inputContext(context);
      if (select.getCondition() && select.getCondition()->isVolatile()) inputContext.duplicateInsensitive = false;
      extractJoinTree(region, select.getInput(), outNode, inputContext);
      std::unique_ptr<Expression>& condition = select.getConditionSlot();
      if (!condition) return;
      condition->optimize(OptimizerPass::Reordering, condition, true, noInlineable);
      PredicateList conjuncts = getConjuncts(condition);
      computeConflicts(*outNode);
      for (auto& conjunct : conjuncts) placePredicate(std::move(conjunct), region, *outNode, outNode->totalSet);
      return;
   }
   if (auto* join = dynamic_cast<Join*>(slot.get()); join && isDissolvable(*join)) {
      bool registers;
      // The kind is settled before the join's own condition is registered; otherwise an outer join
      // would be simplified by its own condition, which padded rows do not have to meet.
      uint32_t t = workingKind(region, *join, registers);
      // extractPureInner registers the condition itself, so this return also keeps it from being
      // counted twice.
      if (join->getJoinType() == JoinType::Inner && !join->getMarkerRecord()) return extractPureInner(region, *join, outNode, context);
      if (registers && join->getCondition()) registerNullRejecting(region, *join->getCondition());
      return extractGeneral(region, *join, t, outNode, context);
   }
   // Optimizing may replace the operator in its slot, so it comes before the move into the region,
   // and the produced IUs are read from the relation stored there.
   slot->optimize(OptimizerPass::Reordering, slot, OptimizerContext(context));
   // The position in region.relations is the relation's number in all sets, so entries must not be
   // reordered later.
   auto index = static_cast<uint32_t>(region.relations.size());
   region.relations.push_back(std::move(slot));
   for (const IU* iu : region.relations.back()->getProducedIUSet()) region.iuRelations[iu].add(index);
   auto node = std::make_unique<JoinTreeNode>();
   node->relations = RelationSet::fromIndices({index});
   node->syntacticSet = node->relations;
   outNode = std::move(node);
}

}
