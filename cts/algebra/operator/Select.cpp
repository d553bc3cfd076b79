// The Select operator: its condition optimized with NULL as false, the pushdown of its conjuncts towards the
// scans and into joins, its estimates and its JSON form.
#include "cts/algebra/operator/Select.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/cost/PredicateRanking.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/Scan.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Select, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Select>(reader); });
   return true;
}();
}

Select::Select(std::unique_ptr<Operator>&& input, std::unique_ptr<Expression>&& condition)
   : UnaryOperator(std::move(input)), condition(std::move(condition)) {}

Select::Select(PlanReader&) : UnaryOperator(nullptr) {}

Select::~Select() = default;

void Select::enumerateExpressions(const ExpressionSlotCallback& callback) {
   callback(condition, [this] { return input->estimateOutputCardinality(); });
}

void Select::getProduced(IUSet& out) const { input->getProduced(out); }

void Select::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   info.addEquivalences(*condition);
   input->unnest(info, input);
   updateIUsRecursively(condition.get(), info.getReplacements());
}

uint64_t Select::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   uint64_t words[2] = {static_cast<uint64_t>(OperatorKind::Select), found == signatures.end() ? 0 : found->second};
   return hashWords(words, words + 2);
}

namespace {

using DuplicateMode = OptimizerContext::DuplicateMode;

// The number of NOTs above a reference to the marker, or -1 when the conjunct is no such reference.
int notsAboveMarker(const Expression& conjunct, const IU* marker) {
   int nots = 0;
   const Expression* current = &conjunct;
   while (current->getKind() == ExpressionKind::UnaryFunction) {
      auto& call = static_cast<const UnaryExpression&>(*current);
      if (call.getFunctionId() != FunctionDescriptor::notFunction) return -1;
      current = &call.getOperand();
      ++nots;
   }
   return referencedIU(*current) == marker ? nots : -1;
}

// Removes entry i, the last entry taking its place.
void removeConjunct(PredicateList& conjuncts, size_t i) {
   conjuncts[i] = std::move(conjuncts.back());
   conjuncts.pop_back();
}

// A mark join whose marker a conjunct tests becomes a semi join (an even number of NOTs) or, when its marker is
// never NULL, an anti join; the conjunct goes. A NULL marker must stay: NOT over it is not true.
void convertMarkJoin(std::unique_ptr<Operator>& input, PredicateList& conjuncts) {
   auto* join = dynamic_cast<Join*>(input.get());
   if (!join || (join->getJoinType() != JoinType::LeftMark && join->getJoinType() != JoinType::RightMark) || !join->getMarker()) return;
   const IU* marker = join->getMarker();
   for (size_t i = 0; i < conjuncts.size(); ++i) {
      int nots = notsAboveMarker(*conjuncts[i], marker);
      if (nots < 0) continue;
      bool anti = nots % 2 == 1;
      if (anti && marker->getType().isNullable()) return;
      bool left = join->getJoinType() == JoinType::LeftMark;
      JoinType type = anti ? (left ? JoinType::LeftAnti : JoinType::RightAnti) : (left ? JoinType::LeftSemi : JoinType::RightSemi);
      removeConjunct(conjuncts, i);
      Join::changeKind(input, type);
      return;
   }
}

// Moves the conjuncts that read only IUs of produced into the list.
void takeConjunctsOver(PredicateList& conjuncts, const IUSet& produced, PredicateList& taken) {
   for (size_t i = 0; i < conjuncts.size();) {
      if (conjuncts[i]->collectInputs().isSubsetOf(produced)) {
         taken.push_back(std::move(conjuncts[i]));
         removeConjunct(conjuncts, i);
      } else {
         ++i;
      }
   }
}

// A new Select with the conjuncts between the slot and the operator in it.
void placeSelect(std::unique_ptr<Operator>& slot, PredicateList&& conjuncts) {
   if (conjuncts.empty()) return;
   std::unique_ptr<Operator> below = std::move(slot);
   slot = std::make_unique<Select>(std::move(below), makeConjunction(conjuncts));
}

// Conjuncts over the grouping keys move below the GroupBy, rewritten to the input columns. One that reads no column
// stays above a static grouping, which yields its row even for no input; and keys grouped under a collation stand
// for all values equal under it, so a conjunct on them is not a filter of its input.
void pushBelowGroupBy(GroupBy& groupBy, PredicateList& conjuncts) {
   // Each input IU has one plain key, so the inverse exists.
   IUMapping keys = *groupBy.getKeyIUMapping().inverted();
   IUSet outputs;
   for (auto& [output, source] : keys) outputs.insert(output);
   bool isStatic = groupBy.getAggregation().getBehavior() == AggregationLogic::Behavior::Static;
   PredicateList taken;
   for (size_t i = 0; i < conjuncts.size();) {
      IUSet used = conjuncts[i]->collectInputs();
      if ((used.empty() && isStatic) || !used.isSubsetOf(outputs)) {
         ++i;
         continue;
      }
      updateIUsRecursively(conjuncts[i].get(), keys);
      taken.push_back(std::move(conjuncts[i]));
      removeConjunct(conjuncts, i);
   }
   if (taken.empty()) return;
   placeSelect(groupBy.getInput(), std::move(taken));
   groupBy.resetEstimates();
}

// Conjuncts over one input of a binary operator that passes that input's rows through unchanged move into it.
void pushIntoInputs(BinaryOperator& op, PredicateList& conjuncts) {
   IUSet leftIUs = op.getLeft()->getProducedIUSet();
   IUSet rightIUs = op.getRight()->getProducedIUSet();
   PredicateList toLeft, toRight;
   for (size_t i = 0; i < conjuncts.size();) {
      IUSet used = conjuncts[i]->collectInputs();
      PredicateList* target = nullptr;
      if (op.isLeftLinear() && used.isSubsetOf(leftIUs))
         target = &toLeft;
      else if (op.isRightLinear() && used.isSubsetOf(rightIUs))
         target = &toRight;
      if (!target) {
         ++i;
         continue;
      }
      target->push_back(std::move(conjuncts[i]));
      removeConjunct(conjuncts, i);
   }
   placeSelect(op.getLeft(), std::move(toLeft));
   placeSelect(op.getRight(), std::move(toRight));
   if (!toLeft.empty() || !toRight.empty()) op.resetEstimates();
}

// A part of the expression that reads nothing of the padded side can raise.
bool raisesWithoutPaddedSide(Expression& expression, const IUSet& padded) {
   if (!expression.collectInputs().intersects(padded)) return expression.canThrow();
   bool raises = false;
   expression.enumerateInputs([&](Expression& input) { raises = raises || raisesWithoutPaddedSide(input, padded); });
   return raises;
}

// The conjuncts may become part of the join's condition: always for inner and semi joins; for an outer join only
// when each of them rejects NULLs and together they read a padded side, whose padded rows they then all drop.
// The outer join that unnesting made of a correlated subquery stays while a conjunct can raise on an outer row
// alone: the subquery's value belongs to every outer row, found or not, and so does the error.
bool canMergeIntoJoin(const Join& join, const PredicateList& conjuncts) {
   JoinType type = join.getJoinType();
   if (static_cast<unsigned>(type) > static_cast<unsigned>(JoinType::RightSemi)) return false;
   if (type != JoinType::LeftOuter && type != JoinType::RightOuter && type != JoinType::FullOuter) return true;
   auto& sides = const_cast<Join&>(join);
   IUSet padded;
   if (type != JoinType::LeftOuter) padded.insertAll(sides.getLeft()->getProducedIUSet());
   if (type != JoinType::RightOuter) padded.insertAll(sides.getRight()->getProducedIUSet());
   IUSet used;
   for (const auto& conjunct : conjuncts) {
      if (!conjunct->isNullRejecting()) return false;
      if (join.hasMagic() && raisesWithoutPaddedSide(*conjunct, padded)) return false;
      conjunct->collectInputs(used);
   }
   if (!join.isLeftLinear() && !used.intersects(sides.getLeft()->getProducedIUSet())) return false;
   if (!join.isRightLinear() && !used.intersects(sides.getRight()->getProducedIUSet())) return false;
   return true;
}

}

void Select::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (pass == OptimizerPass::PredicatePushdown) return pushDown(slot, std::move(context));
   // A row whose condition is NULL is dropped like one whose condition is false.
   condition->optimize(pass, condition, true, input->getInlineableExpressions());
   DuplicateMode mode = condition->isVolatile() ? DuplicateMode::Sensitive : DuplicateMode::Inherit;
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, mode));
   resetEstimates();
}

void Select::pushDown(std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   resetEstimates();
   auto inlineable = input->getInlineableExpressions();
   while (input->getKind() == OperatorKind::Select) {
      auto& below = static_cast<Select&>(*input);
      andPredicates(condition, std::move(below.condition));
      std::unique_ptr<Operator> rest = std::move(below.input);
      input = std::move(rest);
   }
   condition->optimize(OptimizerPass::PredicatePushdown, condition, true, inlineable);
   if (condition->isConstant() && !condition->evaluate().isTrue()) {
      std::unique_ptr<Operator> self = std::move(slot);
      slot = TableConstruction::makeEmpty(std::move(self));
      slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
      return;
   }
   PredicateList conjuncts = getConjuncts(condition);
   convertMarkJoin(input, conjuncts);
   if (auto* unary = dynamic_cast<UnaryOperator*>(input.get()); unary && unary->getInput()) {
      if (unary->isLinear()) {
         PredicateList taken;
         takeConjunctsOver(conjuncts, unary->getInput()->getProducedIUSet(), taken);
         if (!taken.empty()) {
            placeSelect(unary->getInput(), std::move(taken));
            unary->resetEstimates();
         }
      } else if (unary->getKind() == OperatorKind::GroupBy) {
         pushBelowGroupBy(static_cast<GroupBy&>(*unary), conjuncts);
      }
   } else if (auto* binary = dynamic_cast<BinaryOperator*>(input.get()); binary && (binary->isLeftLinear() || binary->isRightLinear())) {
      pushIntoInputs(*binary, conjuncts);
   }
   if (conjuncts.empty()) {
      std::unique_ptr<Operator> rest = std::move(input);
      slot = std::move(rest);
      slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
      return;
   }
   if (auto* join = dynamic_cast<Join*>(input.get()); join && canMergeIntoJoin(*join, conjuncts)) {
      JoinType type = join->getJoinType();
      if (type == JoinType::LeftOuter || type == JoinType::RightOuter || type == JoinType::FullOuter) Join::changeKind(input, JoinType::Inner);
      auto& merged = static_cast<Join&>(*input);
      merged.addCondition(makeConjunction(conjuncts));
      merged.resetEstimates();
      std::unique_ptr<Operator> rest = std::move(input);
      slot = std::move(rest);
      slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
      return;
   }
   if (auto* scan = dynamic_cast<Scan*>(input.get())) {
      PredicateList taken;
      takeConjunctsOver(conjuncts, scan->getProducedIUSet(), taken);
      // The scan tests its residuals in order, stopping at the first that fails: the cheap and selective ones go
      // first, but none that can raise ahead of one that may guard it.
      reorderPredicatesByRank(taken, false);
      for (auto& conjunct : taken) scan->addResidual(std::move(conjunct));
      if (!taken.empty()) scan->resetEstimates();
      if (conjuncts.empty()) {
         std::unique_ptr<Operator> rest = std::move(input);
         slot = std::move(rest);
         slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
         return;
      }
   }
   condition = makeConjunction(conjuncts);
   DuplicateMode mode = condition->isVolatile() ? DuplicateMode::Sensitive : DuplicateMode::Inherit;
   input->optimize(OptimizerPass::PredicatePushdown, input, OptimizerContext::forInput(std::move(context), *this, mode));
}

double Select::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   return cardinality = std::max(input->estimateOutputCardinality() * getSelectivity(*condition->getValueDistribution()), 1.0);
}

void Select::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   upper = estimateExpressionCost(*condition) / 1000.0 * lower + upper;
}

void Select::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("condition", condition, json::Required);
}

void Select::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("condition", condition);
   endOperatorObject(io, *this, state);
}

}
