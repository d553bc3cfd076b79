// What the twelve join kinds share: the per-type properties, the analysis of the condition into
// keys and residuals, the expression walk, unnesting, equivalence and signature, and the JSON form.
#include "cts/algebra/operator/Join.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/InnerJoinOrdering.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/JoinRegion.hpp"
#include "cts/algebra/operator/JoinSelectivity.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_set>
#include <vector>

namespace norda::algebra {

namespace {

constexpr EnumMapper::Entry methodNames[] = {{"auto", 0}, {"hash", 1}, {"bnl", 2}, {"indexnl", 3}};
constexpr EnumMapper methodMapper(methodNames);

constexpr const char* modulePath = "norda/cts/algebra/Join";

}

Setting<bool> noEarlyProbes(SettingOptions::Mutable, "no_early_probes", "Disable early probes in joins?", false);
Setting<Join::Method> forceJoinMethod(SettingOptions::Mutable, "force_join_method",
                                      "Force a join method. If the optimizer cannot pick this method, it will abort the query", Join::Method::Auto,
                                      std::make_unique<EnumMapperSettingInterpreter<Join::Method>>(methodMapper));
Setting<unsigned> transitiveJoinConditionLimit(SettingOptions::Public, "transitive_join_condition_optimization_limit",
                                               "Maximum number of transitive conditions that are used in a join condition. This can have up to a factorial runtime impact",
                                               7);
Setting<bool> splitJoinResiduals(SettingOptions::Public, "split_join_residuals",
                                 "Split residuals in joins in left, right and mixed residuals so they can be evaluated as early as possible", true);
Setting<bool> noIndex(SettingOptions(), "no_index", "Disable index nested loop join?", false);

namespace {

bool inMask(JoinType type, unsigned mask) { return (mask >> static_cast<unsigned>(type)) & 1; }

constexpr OperatorKind kindCodes[] = {OperatorKind::Join,          OperatorKind::LeftOuterJoin,  OperatorKind::RightOuterJoin, OperatorKind::FullOuterJoin,
                                      OperatorKind::LeftSemiJoin,  OperatorKind::RightSemiJoin,  OperatorKind::LeftAntiJoin,   OperatorKind::RightAntiJoin,
                                      OperatorKind::LeftMarkJoin,  OperatorKind::RightMarkJoin,  OperatorKind::LeftSingleJoin, OperatorKind::RightSingleJoin};

using DuplicateMode = OptimizerContext::DuplicateMode;
constexpr DuplicateMode I = DuplicateMode::Inherit, S = DuplicateMode::Insensitive, C = DuplicateMode::Sensitive;
constexpr DuplicateMode leftInputModes[] = {I, I, I, I, I, S, I, S, I, S, I, C};
constexpr DuplicateMode rightInputModes[] = {I, I, I, I, S, I, S, I, S, I, C, I};

template <JoinType type>
std::unique_ptr<Operator> readJoin(PlanReader& reader) {
   return std::make_unique<Join::Kind<type>>(reader);
}

const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Join, readJoin<JoinType::Inner>);
   PlanReader::registerOperator(OperatorKind::LeftOuterJoin, readJoin<JoinType::LeftOuter>);
   PlanReader::registerOperator(OperatorKind::RightOuterJoin, readJoin<JoinType::RightOuter>);
   PlanReader::registerOperator(OperatorKind::FullOuterJoin, readJoin<JoinType::FullOuter>);
   PlanReader::registerOperator(OperatorKind::LeftSemiJoin, readJoin<JoinType::LeftSemi>);
   PlanReader::registerOperator(OperatorKind::RightSemiJoin, readJoin<JoinType::RightSemi>);
   PlanReader::registerOperator(OperatorKind::LeftAntiJoin, readJoin<JoinType::LeftAnti>);
   PlanReader::registerOperator(OperatorKind::RightAntiJoin, readJoin<JoinType::RightAnti>);
   PlanReader::registerOperator(OperatorKind::LeftMarkJoin, readJoin<JoinType::LeftMark>);
   PlanReader::registerOperator(OperatorKind::RightMarkJoin, readJoin<JoinType::RightMark>);
   PlanReader::registerOperator(OperatorKind::LeftSingleJoin, readJoin<JoinType::LeftSingle>);
   PlanReader::registerOperator(OperatorKind::RightSingleJoin, readJoin<JoinType::RightSingle>);
   return true;
}();

// Calls the visitor with the slot of every conjunct, unfolding nested ANDs.
void forEachConjunct(std::unique_ptr<Expression>& predicate, const std::function<void(std::unique_ptr<Expression>&)>& visit) {
   if (predicate && predicate->getKind() == ExpressionKind::BuiltinFunction) {
      auto& call = static_cast<BuiltinExpression&>(*predicate);
      if (call.isCallOf(FunctionDescriptor::andFunction)) {
         for (auto& argument : call.getArguments()) forEachConjunct(argument, visit);
         return;
      }
   }
   if (predicate) visit(predicate);
}

// The operand slots of an equality key over the left and the right input; null when the conjunct is no key.
struct KeyOperands {
   std::unique_ptr<Expression>* left = nullptr;
   std::unique_ptr<Expression>* right = nullptr;
   const Comparison* comparison = nullptr;
};

KeyOperands classifyKey(std::unique_ptr<Expression>& conjunct, const IUSet& leftIUs, const IUSet& rightIUs) {
   if (conjunct->getKind() != ExpressionKind::Comparison) return {};
   auto& comparison = static_cast<Comparison&>(*conjunct);
   if (comparison.getMode() != Comparison::Mode::Equal && comparison.getMode() != Comparison::Mode::Is) return {};
   IUSet a = comparison.getLeft().collectInputs();
   IUSet b = comparison.getRight().collectInputs();
   // An operand without IUs lies in both inputs, so a comparison with a constant is no key.
   auto over = [](const IUSet& operand, const IUSet& side, const IUSet& other) { return operand.isSubsetOf(side) && !operand.isSubsetOf(other); };
   if (over(a, leftIUs, rightIUs) && over(b, rightIUs, leftIUs)) return {&comparison.getLeftSlot(), &comparison.getRightSlot(), &comparison};
   if (over(a, rightIUs, leftIUs) && over(b, leftIUs, rightIUs)) return {&comparison.getRightSlot(), &comparison.getLeftSlot(), &comparison};
   return {};
}

// The type two key operands are compared in: one that holds the values of both, so that converting a key to it
// loses nothing; null-safe keys of nullable operands can be NULL.
// threeValued: the join computes a marker that can be NULL.
Type keyTypeOf(const Comparison& comparison, const Expression& leftOperand, const Expression& rightOperand, bool threeValued) {
   // A null-safe key over a side that is never NULL acts as "=" where a NULL comparison counts as FALSE; a marker
   // that can be NULL tells them apart (NULL = 1 is NULL, NULL IS NOT DISTINCT FROM 1 is FALSE).
   bool nullSafe = comparison.getMode() == Comparison::Mode::Is;
   bool nullable = nullSafe && (threeValued ? leftOperand.getType().isNullable() || rightOperand.getType().isNullable()
                                         : leftOperand.getType().isNullable() && rightOperand.getType().isNullable());
   Type common;
   // Without a common type (an object identifier and an integer) the key takes the type the other converts into.
   if (!codegen::TypeLogic::findComparisonType(leftOperand.getType(), rightOperand.getType(), common))
      common = !codegen::TypeLogic::findCast(rightOperand.getType(), leftOperand.getType()) &&
                     codegen::TypeLogic::findCast(leftOperand.getType(), rightOperand.getType())
                  ? rightOperand.getType()
                  : leftOperand.getType();
   return common.withNullable(nullable);
}

double atLeastOne(double value) { return std::max(value, 1.0); }

}

bool isLeftLinear(JoinType type) { return inMask(type, 0x553); }
bool isRightLinear(JoinType type) { return inMask(type, 0xAA5); }
bool producesUnmatchedLeft(JoinType type) { return inMask(type, 0x54A); }
bool producesUnmatchedRight(JoinType type) { return inMask(type, 0xA8C); }

JoinType mirrorJoinType(JoinType type) {
   constexpr JoinType mirrors[] = {JoinType::Inner,     JoinType::RightOuter, JoinType::LeftOuter, JoinType::FullOuter,
                                   JoinType::RightSemi, JoinType::LeftSemi,   JoinType::RightAnti, JoinType::LeftAnti,
                                   JoinType::RightMark, JoinType::LeftMark,   JoinType::RightSingle, JoinType::LeftSingle};
   return mirrors[static_cast<unsigned>(type)];
}

const EnumMapper& enumMapperOf(Join::Method) { return methodMapper; }

Join::MarkerRecord::MarkerRecord() = default;

Join::MarkerRecord::~MarkerRecord() {
   magic.reset();
   marker.reset();
}

Join::Join() : BinaryOperator(nullptr, nullptr) {}

Join::Join(std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right, std::unique_ptr<Expression>&& condition, std::unique_ptr<MarkerRecord>&& record)
   : BinaryOperator(std::move(left), std::move(right)), condition(std::move(condition)), markerRecord(std::move(record)) {}

Join::~Join() = default;

Join::MarkerRecord& Join::getOrCreateMarkerRecord() {
   if (!markerRecord) markerRecord = std::make_unique<MarkerRecord>();
   return *markerRecord;
}

const IU* Join::getMarker() const { return markerRecord ? markerRecord->marker.get() : nullptr; }

void Join::ensureMarker() {
   MarkerRecord& record = getOrCreateMarkerRecord();
   if (!record.marker) record.marker = std::make_unique<IU>(condition ? condition->getType() : Type(TypeTag::Bool, false));
}

bool Join::isDependent() const {
   IUSet required;
   right->getRequiredIUsRecursively(required);
   return required.intersects(left->getProducedIUSet());
}

bool Join::hasMagic() const { return markerRecord && markerRecord->magic; }

void Join::addCondition(std::unique_ptr<Expression>&& addition) {
   PredicateList conjuncts;
   if (condition) splitConjunction(condition, conjuncts);
   splitConjunction(addition, conjuncts);
   condition = makeConjunction(conjuncts);
   fds.reset();
}

JoinKeys Join::computeJoinKeys() const {
   JoinKeys keys;
   IUSet leftIUs = left->getProducedIUSet();
   IUSet rightIUs = right->getProducedIUSet();
   bool split = splitJoinResiduals.get();
   // The walk hands out slots; the record only reads through them.
   forEachConjunct(const_cast<std::unique_ptr<Expression>&>(condition), [&](std::unique_ptr<Expression>& conjunct) {
      KeyOperands key = classifyKey(conjunct, leftIUs, rightIUs);
      if (key.comparison) {
         keys.leftKeys.push_back(key.left->get());
         keys.rightKeys.push_back(key.right->get());
         keys.keyTypes.push_back(keyTypeOf(*key.comparison, **key.left, **key.right, getMarker() && getMarker()->getType().isNullable()));
         keys.keyCollations.push_back(key.comparison->getCollation());
         return;
      }
      IUSet used = conjunct->collectInputs();
      if (!split)
         keys.residuals.push_back(conjunct.get());
      else if (used.isSubsetOf(leftIUs))
         keys.leftResiduals.push_back(conjunct.get());
      else if (used.isSubsetOf(rightIUs))
         keys.rightResiduals.push_back(conjunct.get());
      else
         keys.residuals.push_back(conjunct.get());
   });
   return keys;
}

double Join::estimateSelectivity() const {
   if (!condition) return 1.0;
   bool conjunction = condition->getKind() == ExpressionKind::BuiltinFunction &&
                      static_cast<const BuiltinExpression&>(*condition).isCallOf(FunctionDescriptor::andFunction);
   if (!conjunction) return getSelectivity(*condition->getValueDistribution());
   return estimateJoinTreeSelectivity(*left, *right, *condition);
}

namespace {

// The side inserts, updates or deletes rows: the statement's change, which RETURNING joins with its subqueries.
bool changesRows(const Operator& side) {
   // Shared inputs are visited once.
   std::unordered_set<const Operator*> visited;
   std::vector<const Operator*> pending{&side};
   while (!pending.empty()) {
      const Operator* op = pending.back();
      pending.pop_back();
      if (!visited.insert(op).second) continue;
      OperatorKind kind = op->getKind();
      if (kind == OperatorKind::Insert || kind == OperatorKind::Update || kind == OperatorKind::Delete) return true;
      op->enumerateInputs([&](const Operator& input) { pending.push_back(&input); });
   }
   return false;
}

// A side whose values nothing reads may go, unless dropping it would drop the rows it changes.
bool isUnneeded(const Operator& side, const OptimizerContext& context) {
   return !side.getProducedIUSet().intersects(context.required) && !changesRows(side);
}

// The side's plain column keys determine a key of its rows.
bool isUniqueOnKeys(Operator& side, const std::vector<const Expression*>& keys) {
   IUSet columns;
   for (const Expression* key : keys)
      if (const IU* iu = referencedIU(*key)) columns.insert(iu);
   return side.getFDs().isKey(columns);
}

}

bool Join::eliminateUnusedInput(std::unique_ptr<Operator>& slot, const OptimizerContext& context) {
   JoinType type = getJoinType();
   bool independent = !hasMagic() && !isDependent();
   // Each row of the other side meets at most one row of this side.
   auto atMostOnePartner = [&](std::unique_ptr<Operator>& side, bool leftSide) {
      if (side->isSingleton(false)) return true;
      JoinKeys keys = computeJoinKeys();
      return isUniqueOnKeys(*side, leftSide ? keys.leftKeys : keys.rightKeys);
   };
   auto atMostOneOrUnique = [&](std::unique_ptr<Operator>& side, bool leftSide) { return context.duplicateInsensitive || atMostOnePartner(side, leftSide); };
   std::unique_ptr<Operator>* survivor = nullptr;
   switch (type) {
      case JoinType::Inner:
         if (!isConstantTrue(condition)) break;
         if (isUnneeded(*right, context) && right->isSingleton(true))
            survivor = &left;
         else if (isUnneeded(*left, context) && left->isSingleton(true) && independent)
            survivor = &right;
         break;
      case JoinType::LeftOuter:
         if (isUnneeded(*right, context) && atMostOneOrUnique(right, false)) survivor = &left;
         break;
      case JoinType::RightOuter:
         if (isUnneeded(*left, context) && independent && atMostOneOrUnique(left, true)) survivor = &right;
         break;
      case JoinType::LeftMark:
         if (getMarker() && !context.required.contains(getMarker())) survivor = &left;
         break;
      case JoinType::RightMark:
         if (getMarker() && !context.required.contains(getMarker()) && independent) survivor = &right;
         break;
      // A second partner fails the single join ("more than one row", 21000), which dropping the side would lose.
      case JoinType::LeftSingle:
         if (isUnneeded(*right, context) && atMostOnePartner(right, false)) survivor = &left;
         break;
      case JoinType::RightSingle:
         if (isUnneeded(*left, context) && independent && atMostOnePartner(left, true)) survivor = &right;
         break;
      default: break;
   }
   if (!survivor) return false;
   std::unique_ptr<Operator> kept = std::move(*survivor);
   slot = std::move(kept);
   return true;
}

bool Join::canFilterLeftInput() const {
   JoinType type = getJoinType();
   if (type == JoinType::RightMark) return getMarker() && !getMarker()->getType().isNullable();
   return inMask(type, 0x8A5);
}

bool Join::canFilterRightInput() const {
   JoinType type = getJoinType();
   if (type == JoinType::LeftMark) return getMarker() && !getMarker()->getType().isNullable();
   return inMask(type, 0x453);
}

void Join::enumerateInputs(const SlotCallback& callback) {
   callback(left);
   callback(right);
   if (hasMagic()) callback(markerRecord->magic->op);
}

void Join::enumerateExpressions(const ExpressionSlotCallback& callback) {
   IUSet leftIUs = left->getProducedIUSet();
   IUSet rightIUs = right->getProducedIUSet();
   auto rows = [this] { return estimateOutputCardinality(); };
   forEachConjunct(condition, [&](std::unique_ptr<Expression>& conjunct) {
      KeyOperands key = classifyKey(conjunct, leftIUs, rightIUs);
      if (!key.comparison) return callback(conjunct, rows);
      callback(*key.left, rows);
      callback(*key.right, rows);
   });
}

void Join::getProduced(IUSet& out) const {
   JoinType type = getJoinType();
   bool leftColumns = type != JoinType::RightSemi && type != JoinType::RightAnti && type != JoinType::RightMark;
   bool rightColumns = type != JoinType::LeftSemi && type != JoinType::LeftAnti && type != JoinType::LeftMark;
   if (leftColumns) left->getProduced(out);
   if (rightColumns) right->getProduced(out);
   if (isMarkJoin() && getMarker()) out.insert(getMarker());
}

void Join::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   if (isMarkJoin() && markerRecord) out.push_back(&markerRecord->marker);
}

void Join::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   JoinType type = getJoinType();
   // The condition's equalities hold on the rows of a side only when that side's rows need a partner: a
   // side whose rows also come out without one (the kept side of an outer, anti, mark or single join)
   // must not take an outer value from a column merely compared with it. A nullable mark also reads the
   // partners whose condition is unknown, whose compared values need not be equal.
   bool unknownCounts = isMarkJoin() && getMarker() && getMarker()->getType().isNullable();
   auto addEquivalences = [&](UnnestingInfo& sideInfo, bool unmatchedRowsOut) {
      if (condition && !unmatchedRowsOut && !unknownCounts) sideInfo.addEquivalences(*condition);
   };
   bool leftCorrelated = info.readsOuter(*left);
   bool rightCorrelated = info.readsOuter(*right);
   // The side whose rows the join returns; a full outer join returns both.
   bool leftIsPrimary = type != JoinType::FullOuter && !inMask(type, 0xAA4);
   // One correlated side suffices when the other side's rows never appear without a partner from it (never so in a
   // full outer join, whose unmatched rows of either side need the outer values too). Where only
   // the condition reads outer values, the side whose rows the join returns takes them: pairing the other side's
   // rows with every binding too would only multiply them, and a NULL-aware mark would compare each of them
   // with every one that holds a NULL.
   bool conditionOnly = !leftCorrelated && !rightCorrelated && type != JoinType::FullOuter;
   bool oneSide = conditionOnly ||
      (type == JoinType::Inner       ? leftCorrelated != rightCorrelated
       : type == JoinType::FullOuter ? false
                                     : (leftCorrelated && !rightCorrelated && leftIsPrimary) || (rightCorrelated && !leftCorrelated && !leftIsPrimary));
   if (oneSide) {
      bool onLeft = conditionOnly ? leftIsPrimary : leftCorrelated;
      std::unique_ptr<Operator>& side = onLeft ? left : right;
      addEquivalences(info, onLeft ? producesUnmatchedLeft(type) : producesUnmatchedRight(type));
      side->unnest(info, side);
      updateIUsRecursively(condition.get(), info.getReplacements());
      fds.reset();
      return;
   }
   UnnestingInfo leftInfo(info);
   UnnestingInfo rightInfo(info);
   addEquivalences(leftInfo, producesUnmatchedLeft(type));
   addEquivalences(rightInfo, producesUnmatchedRight(type));
   left->unnest(leftInfo, left);
   right->unnest(rightInfo, right);
   IUMapping both = leftInfo.getReplacements();
   for (auto& [from, to] : rightInfo.getReplacements())
      if (!both.find(from)) both.set(from, to);
   updateIUsRecursively(condition.get(), both);
   if (type != JoinType::FullOuter) {
      addCondition(leftIsPrimary ? info.takeReplacementsAndCorrelate(leftInfo, rightInfo) : info.takeReplacementsAndCorrelate(rightInfo, leftInfo));
      return;
   }
   // Either side may be missing from an output row, so each outer value is whichever side has it.
   addCondition(info.buildCorrelationCondition(rightInfo, leftInfo));
   std::vector<Map::Column> columns;
   for (const IU* outerIU : info.outer) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(std::make_unique<IURef>(leftInfo.getReplacement(outerIU)));
      arguments.push_back(std::make_unique<IURef>(rightInfo.getReplacement(outerIU)));
      auto value = std::make_unique<CaseExpression::Coalesce>(std::move(arguments));
      auto iu = std::make_unique<IU>(value->getType());
      info.setReplacement(outerIU, iu.get());
      columns.push_back({std::move(iu), std::move(value)});
   }
   std::unique_ptr<Operator> self = std::move(slot);
   slot = std::make_unique<Map>(std::move(self), std::move(columns));
}

std::optional<IUMapping> Join::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   auto* join = dynamic_cast<Join*>(&other);
   if (!join) return std::nullopt;
   JoinType t = getJoinType();
   JoinType u = join->getJoinType();
   auto pair = [&](const Operator* a, const Operator* b, const Operator* c, const Operator* d) -> std::optional<IUMapping> {
      std::optional<IUMapping> first = getIUMapping(info, a, b);
      if (!first) return std::nullopt;
      std::optional<IUMapping> second = getIUMapping(info, c, d);
      if (!second) return std::nullopt;
      for (auto& [from, to] : *second) first->set(from, to);
      return first;
   };
   std::optional<IUMapping> mapping;
   if (t == u) {
      mapping = pair(left.get(), join->left.get(), right.get(), join->right.get());
      if (!mapping && mirrorJoinType(t) == t) mapping = pair(left.get(), join->right.get(), right.get(), join->left.get());
   } else if (mirrorJoinType(t) == u) {
      mapping = pair(left.get(), join->right.get(), right.get(), join->left.get());
   }
   if (!mapping) return std::nullopt;
   NonCachingExpressionAnalysisContext context(&*mapping);
   if (!condition || !join->condition) {
      if (condition || join->condition) return std::nullopt;
   } else if (!context.equals(*condition, *join->condition)) {
      return std::nullopt;
   }
   if (getMarker() && join->getMarker()) mapping->set(getMarker(), join->getMarker());
   return mapping;
}

uint64_t Join::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto signatureOf = [&](Operator* op) -> uint64_t {
      auto found = signatures.find(op);
      return found == signatures.end() ? 0 : found->second;
   };
   uint64_t l = signatureOf(left.get()), r = signatureOf(right.get());
   JoinType type = getJoinType();
   uint64_t words[3];
   if (type == JoinType::Inner || type == JoinType::FullOuter) {
      words[0] = static_cast<uint64_t>(getKind());
      words[1] = std::max(l, r);
      words[2] = std::min(l, r);
   } else if (inMask(type, 0xAA4)) {
      // A right join signs like the left join with exchanged inputs.
      words[0] = static_cast<uint64_t>(kindCodes[static_cast<unsigned>(mirrorJoinType(type))]);
      words[1] = r;
      words[2] = l;
   } else {
      words[0] = static_cast<uint64_t>(getKind());
      words[1] = l;
      words[2] = r;
   }
   return hashWords(words, words + 3);
}

OptimizerContext Join::leftContext(const OptimizerContext& context) const {
   OptimizerContext result = OptimizerContext::forInput(context, *this, leftInputModes[static_cast<unsigned>(getJoinType())]);
   IUSet correlated;
   right->getRequiredIUsRecursively(correlated);
   // The domain of outer values is filled from the left rows: its keys keep their columns alive even where the
   // join's own expressions no longer read them, e.g. once a constant of the left side was inlined into them.
   if (hasMagic() && markerRecord->magic->op) markerRecord->magic->op->getRequiredIUsRecursively(correlated);
   result.addRequired(correlated);
   return result;
}

OptimizerContext Join::rightContext(const OptimizerContext& context) const {
   return OptimizerContext::forInput(context, *this, rightInputModes[static_cast<unsigned>(getJoinType())]);
}

std::unordered_map<const IU*, const Expression*> Join::getInputsInlineableExpressions() const {
   std::unordered_map<const IU*, const Expression*> result = left->getInlineableExpressions();
   for (auto& entry : right->getInlineableExpressions()) result.insert(entry);
   return result;
}

std::unique_ptr<Join> Join::create(JoinType type, std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right,
                                   std::unique_ptr<Expression>&& condition, std::unique_ptr<MarkerRecord>&& record) {
   auto l = std::move(left);
   auto r = std::move(right);
   auto c = std::move(condition);
   auto m = std::move(record);
   switch (type) {
      case JoinType::Inner: return std::make_unique<Inner>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::LeftOuter: return std::make_unique<LeftOuter>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::RightOuter: return std::make_unique<RightOuter>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::FullOuter: return std::make_unique<FullOuter>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::LeftSemi: return std::make_unique<LeftSemi>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::RightSemi: return std::make_unique<RightSemi>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::LeftAnti: return std::make_unique<LeftAnti>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::RightAnti: return std::make_unique<RightAnti>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::LeftMark: return std::make_unique<LeftMark>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::RightMark: return std::make_unique<RightMark>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::LeftSingle: return std::make_unique<LeftSingle>(std::move(l), std::move(r), std::move(c), std::move(m));
      case JoinType::RightSingle: return std::make_unique<RightSingle>(std::move(l), std::move(r), std::move(c), std::move(m));
   }
   RuntimeException::throwAssertionFailed("a join of an unknown type");
}

void Join::changeKind(std::unique_ptr<Operator>& slot, JoinType type) {
   auto& join = static_cast<Join&>(*slot);
   std::unique_ptr<MarkerRecord> record = std::move(join.markerRecord);
   bool markType = type == JoinType::LeftMark || type == JoinType::RightMark;
   if (record && !markType) {
      record->marker.reset();
      if (!record->magic) record.reset();
   }
   std::unique_ptr<Join> replacement = create(type, std::move(join.left), std::move(join.right), std::move(join.condition), std::move(record));
   replacement->method = join.method;
   replacement->singleMatch = join.singleMatch;
   replaceOperator(std::move(replacement), slot);
}

void Join::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (pass == OptimizerPass::PredicatePushdown) return pushDownPredicates(slot, std::move(context));
   if (pass == OptimizerPass::ChoosePhysical) return choosePhysical(slot, std::move(context));
   // The topmost join of a region orders all of it; a join that cannot be taken apart orders what lies below it.
   if (pass == OptimizerPass::Reordering && isDissolvable(*this)) return reorderJoinRegion(slot, context);
   left->optimize(pass, left, leftContext(context));
   right->optimize(pass, right, rightContext(context));
   if (condition) {
      // A mark join's marker carries the condition's value, NULL included.
      condition->optimize(pass, condition, !(getMarker() && getMarker()->getType().isNullable()), getInputsInlineableExpressions());
      resetEstimates();
   }
   // A subtree that took an outer value from a column equal to it reads that column instead, which can make a
   // join inside it read its own left side: those joins are decorrelated in turn.
   if (pass == OptimizerPass::Unnesting && decorrelate(slot)) right->optimize(pass, right, rightContext(context));
}

namespace {

// The IUs the subtree reads that the other side produces.
IUSet correlatedIUs(const Operator& dependent, const IUSet& produced) {
   IUSet reads;
   dependent.getRequiredIUsRecursively(reads);
   IUSet result;
   for (const IU* iu : reads)
      if (produced.contains(iu)) result.insert(iu);
   return result;
}

// Whether the operator computes an expression that can raise.
bool computesThrowingExpression(Operator& op) {
   bool throws = false;
   op.enumerateExpressions([&](std::unique_ptr<Expression>& expression, const std::function<double()>&) { throws = throws || (expression && expression->canThrow()); });
   return throws;
}

// Whether a conjunct of the condition reads only IUs of the left side; the condition is rebuilt from its conjuncts.
bool guardsByLeftColumns(std::unique_ptr<Expression>& condition, const IUSet& left) {
   PredicateList conjuncts = getConjuncts(condition);
   bool found = std::any_of(conjuncts.begin(), conjuncts.end(), [&](const std::unique_ptr<Expression>& conjunct) { return conjunct->collectInputs().isSubsetOf(left); });
   condition = makeConjunction(conjuncts);
   return found;
}

// A VALUES list of one row without columns and without input.
bool isSingleEmptyRow(const TableConstruction& values) { return !values.getInput() && values.getRows().size() == 1 && values.getOutput().empty(); }

}

bool Join::decorrelate(std::unique_ptr<Operator>& slot) {
   IUSet produced = left->getProducedIUSet();
   if (correlatedIUs(*right, produced).empty()) return false;
   JoinType type = getJoinType();
   // A marker that may be NULL is NULL when no right row matches but one compares as NULL; a filter that is
   // NULL for a row dropped it, so a pulled-up filter must hold as TRUE for the row to count at all.
   bool nullableMarker = getMarker() && getMarker()->getType().isNullable();
   bool keepFilters = false;
   bool pullsFilters = type == JoinType::Inner || type == JoinType::LeftOuter || type == JoinType::LeftSemi || type == JoinType::LeftAnti ||
      type == JoinType::LeftSingle || (type == JoinType::LeftMark && getMarker());
   if (pullsFilters) {
      // Correlated filters of the right side become join conditions, as far down as only filters and
      // operators that pass each row on unchanged lie above them. Where one of those operators can raise and a
      // filter has a conjunct that reads only left columns, or a correlated filter lies below it, the filters
      // all stay and the outer values come from the domain: as a join condition, or through an inner column
      // equal to an outer one, the filter would no longer keep the rows it drops from the operator's
      // computation, which then runs over every inner row ((SELECT 10 / (u.v - 3) FROM u WHERE u.k = t.k)
      // would raise for a u row that no t row finds).
      bool chainRaises = false, chainGuarded = false, filteredBelowRaising = false;
      for (Operator* op = right.get(); op;) {
         auto* unary = dynamic_cast<UnaryOperator*>(op);
         if (!unary || !unary->isLinear() || !unary->getInput()) break;
         if (op->getKind() == OperatorKind::Select) {
            auto& filter = static_cast<Select&>(*op);
            const bool correlated = filter.getCondition()->collectInputs().intersects(produced);
            chainGuarded = chainGuarded || (correlated && guardsByLeftColumns(filter.getConditionSlot(), produced));
            filteredBelowRaising = filteredBelowRaising || (correlated && chainRaises);
         }
         chainRaises = chainRaises || computesThrowingExpression(*unary);
         op = unary->getInput().get();
      }
      keepFilters = chainRaises && (chainGuarded || filteredBelowRaising);
      std::unique_ptr<Operator>* current = &right;
      while (*current) {
         Operator& op = **current;
         if (op.getKind() == OperatorKind::Select) {
            auto& filter = static_cast<Select&>(op);
            IUSet reads = filter.getCondition()->collectInputs();
            if (reads.intersects(produced) && !keepFilters) {
               std::unique_ptr<Expression> pulled = std::move(filter.getConditionSlot());
               if (nullableMarker && pulled->getType().isNullable())
                  pulled = std::make_unique<Comparison>(std::move(pulled), Const::createBool(true), Comparison::Mode::Is, nullptr);
               addCondition(std::move(pulled));
               std::unique_ptr<Operator> below = std::move(filter.getInput());
               replaceOperator(std::move(below), *current);
               continue;
            }
         }
         auto* unary = dynamic_cast<UnaryOperator*>(&op);
         if (!unary || !unary->isLinear() || !unary->getInput()) break;
         current = &unary->getInput();
      }
      // A correlated VALUES row of an inner join is computed from each left row: the left side takes its place.
      if (type == JoinType::Inner && *current && (*current)->getKind() == OperatorKind::TableConstruction &&
          isSingleEmptyRow(static_cast<TableConstruction&>(**current)) && !markerRecord) {
         *current = std::move(left);
         auto select = std::make_unique<Select>(std::move(right), condition ? std::move(condition) : Const::createBool(true));
         replaceOperator(std::move(select), slot);
         return false;
      }
      resetEstimates();
      produced = left->getProducedIUSet();
   }
   IUSet outer = correlatedIUs(*right, produced);
   // A join unnested once already has its domain, which scans in its right side read: a second domain would
   // take that one's place under them, so such a join stays dependent and is refused.
   if (outer.empty() || hasMagic()) return false;
   UnnestingInfo root(this);
   root.outer = outer;
   root.exactDomain = keepFilters;
   UnnestingInfo child(root);
   right->unnest(child, right);
   addCondition(root.finishDependentJoin(child));
   resetEstimates();
   return true;
}

namespace {

// A VALUES list of one row without columns: joining with it changes nothing.
bool isNeutralInput(const Operator& op) {
   if (op.getKind() != OperatorKind::TableConstruction) return false;
   auto& values = static_cast<const TableConstruction&>(op);
   return !values.getInput() && values.getRows().size() == 1 && values.getOutput().empty();
}

// The slot holds a new Select over the input with the predicate, optimized in the pass.
void replaceBySelect(std::unique_ptr<Operator>& slot, std::unique_ptr<Operator>&& input, std::unique_ptr<Expression>&& predicate,
                     OptimizerContext&& context) {
   auto select = std::make_unique<Select>(std::move(input), std::move(predicate));
   Operator::replaceOperator(std::move(select), slot);
   slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
}

// Every IU the dropped input produced becomes a NULL column of a Map over the kept input; the IU objects move into
// the Map, so the references above stay valid.
std::unique_ptr<Operator> padWithNulls(std::unique_ptr<Operator>&& kept, Operator& dropped) {
   IUSet padded = dropped.getProducedIUSet();
   Operator::IUDefinitions definitions;
   for (const IU* iu : padded) definitions.emplace(iu, nullptr);
   dropped.swapIUDefinitions(definitions);
   std::vector<Map::Column> columns;
   for (const IU* iu : padded) {
      std::unique_ptr<IU>& owned = definitions[iu];
      if (!owned) continue;
      owned->setType(owned->getType().withNullable(true));
      owned->setDistribution(std::make_shared<ValueDistribution::ConstNull>());
      auto value = Const::createNull(owned->getType());
      columns.push_back({std::move(owned), std::move(value)});
   }
   return std::make_unique<Map>(std::move(kept), std::move(columns));
}

}

void Join::pushDownPredicates(std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   JoinType type = getJoinType();
   if (type == JoinType::Inner && !markerRecord) {
      if (isNeutralInput(*right)) return replaceBySelect(slot, std::move(left), std::move(condition), std::move(context));
      if (isNeutralInput(*left)) return replaceBySelect(slot, std::move(right), std::move(condition), std::move(context));
   }
   if (!condition) condition = Const::createBool(true);
   bool nullableMarker = getMarker() && getMarker()->getType().isNullable();
   condition->optimize(OptimizerPass::PredicatePushdown, condition, !nullableMarker, getInputsInlineableExpressions());
   if (condition->isConstant() && !condition->evaluate().isTrue()) {
      bool independent = !isDependent() && !hasMagic();
      std::unique_ptr<Operator> replacement;
      if (type == JoinType::Inner) {
         std::unique_ptr<Operator> self = std::move(slot);
         slot = TableConstruction::makeEmpty(std::move(self));
      } else if (type == JoinType::LeftOuter && independent) {
         replacement = padWithNulls(std::move(left), *right);
      } else if (type == JoinType::RightOuter && independent) {
         replacement = padWithNulls(std::move(right), *left);
      }
      if (replacement) replaceOperator(std::move(replacement), slot);
      if (slot.get() != this) {
         slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
         return;
      }
   }
   if (eliminateUnusedInput(slot, context)) {
      slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
      return;
   }
   {
      IUSet leftIUs = left->getProducedIUSet();
      IUSet rightIUs = right->getProducedIUSet();
      PredicateList conjuncts = getConjuncts(condition);
      PredicateList kept, toLeft, toRight;
      for (auto& conjunct : conjuncts) {
         IUSet used = conjunct->collectInputs();
         if (canFilterLeftInput() && !used.intersects(rightIUs))
            toLeft.push_back(std::move(conjunct));
         else if (canFilterRightInput() && !used.intersects(leftIUs))
            toRight.push_back(std::move(conjunct));
         else
            kept.push_back(std::move(conjunct));
      }
      if (!toLeft.empty()) left = std::make_unique<Select>(std::move(left), makeConjunction(toLeft));
      if (!toRight.empty()) right = std::make_unique<Select>(std::move(right), makeConjunction(toRight));
      condition = makeConjunction(kept);
      resetEstimates();
   }
   if (sinkIntoInnerTree(slot)) {
      slot->optimize(OptimizerPass::PredicatePushdown, slot, std::move(context));
      return;
   }
   if (type != JoinType::Inner || markerRecord) {
      left->optimize(OptimizerPass::PredicatePushdown, left, leftContext(context));
      right->optimize(OptimizerPass::PredicatePushdown, right, rightContext(context));
      return;
   }
   rebuildInnerJoins(slot, std::move(context));
}

bool Join::sinkIntoInnerTree(std::unique_ptr<Operator>& slot) {
   JoinType type = getJoinType();
   if ((type != JoinType::LeftSemi && type != JoinType::LeftAnti) || markerRecord || isDependent() || hasMagic() || !condition ||
       !getReferences().empty())
      return false;
   IUSet leftIUs = left->getProducedIUSet();
   IUSet used;
   for (const IU* iu : condition->collectInputs())
      if (leftIUs.contains(iu)) used.insert(iu);
   // Down through Selects, other semi and anti joins and inner joins to the smallest input that produces every
   // tested column; rows of the tree keep the same partners whether that input is filtered before or after the
   // joins. Only a way through an inner join moves the join, so that two filters never swap places forever.
   std::unique_ptr<Operator>* target = &left;
   std::unique_ptr<Operator>* below = nullptr;
   while (true) {
      Operator* current = target->get();
      while (current->getKind() == OperatorKind::Select) current = static_cast<Select*>(current)->getInput().get();
      auto* join = dynamic_cast<Join*>(current);
      if (!join || join->markerRecord || join->isDependent() || join->hasMagic()) break;
      JoinType kind = join->getJoinType();
      if (kind == JoinType::LeftSemi || kind == JoinType::LeftAnti) {
         target = &join->left;
         continue;
      }
      if (kind != JoinType::Inner) break;
      if (used.isSubsetOf(join->left->getProducedIUSet()))
         target = &join->left;
      else if (used.isSubsetOf(join->right->getProducedIUSet()))
         target = &join->right;
      else
         break;
      below = target;
   }
   if (!below) return false;
   // Below the joins the filter probes the rows of one relation instead of the joined rows: it moves where those are
   // not more, or where it removes at least half of the rows, which the joins then need not carry.
   std::unordered_set<const Operator*> estimated;
   collectEstimated(*this, estimated);
   double joinedRows = left->estimateOutputCardinality();
   double relationRows = (*below)->estimateOutputCardinality();
   double keptRows = estimateOutputCardinality();
   forgetEstimates(*this, estimated);
   if (!(relationRows <= joinedRows) && !(keptRows <= joinedRows / 2)) return false;
   target = below;
   // The target slot lies inside the tree, whose nodes keep their addresses while ownership moves.
   std::unique_ptr<Operator> self = std::move(slot);
   std::unique_ptr<Operator> tree = std::move(left);
   left = std::move(*target);
   *target = std::move(self);
   resetEstimates();
   slot = std::move(tree);
   return true;
}

namespace {

// The union-find classes of IUs compared for equality under one collation.
class EqualityClasses {
   public:
   const IU* find(const IU* iu) {
      auto it = parents.find(iu);
      if (it == parents.end()) {
         parents.emplace(iu, iu);
         order.push_back(iu);
         return iu;
      }
      if (it->second == iu) return iu;
      const IU* root = find(it->second);
      parents[iu] = root;
      return root;
   }
   void unite(const IU* a, const IU* b) {
      const IU* x = find(a);
      const IU* y = find(b);
      if (x != y) parents[x] = y;
   }
   // The classes' members in the order the IUs were first met.
   std::vector<std::vector<const IU*>> classes() {
      std::map<const IU*, size_t> index;
      std::vector<std::vector<const IU*>> result;
      for (const IU* iu : order) {
         const IU* root = find(iu);
         auto [it, inserted] = index.emplace(root, result.size());
         if (inserted) result.emplace_back();
         result[it->second].push_back(iu);
      }
      return result;
   }

   private:
   std::unordered_map<const IU*, const IU*> parents;
   std::vector<const IU*> order;
};

using IUPair = std::pair<const IU*, const IU*>;

IUPair unordered(const IU* a, const IU* b) { return a < b ? IUPair{a, b} : IUPair{b, a}; }

// Columns known equal through a chain of equalities are equal pairwise: the missing equalities join the predicates,
// so that any order of the joins finds a condition. A class with one "=" rejects NULLs throughout.
void addTransitiveEqualities(std::vector<JoinPredicate>& predicates) {
   struct Group {
      EqualityClasses classes;
      std::map<IUPair, Comparison*> compared;
   };
   std::vector<std::pair<const Collator*, Group>> groups;
   for (JoinPredicate& entry : predicates) {
      if (entry.predicate->getKind() != ExpressionKind::Comparison) continue;
      auto& comparison = static_cast<Comparison&>(*entry.predicate);
      if (comparison.getMode() != Comparison::Mode::Equal && comparison.getMode() != Comparison::Mode::Is) continue;
      const IU* a = referencedIU(comparison.getLeft());
      const IU* b = referencedIU(comparison.getRight());
      if (!a || !b || a == b) continue;
      auto group = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == comparison.getCollation(); });
      if (group == groups.end()) group = groups.insert(groups.end(), {comparison.getCollation(), Group()});
      group->second.classes.unite(a, b);
      group->second.compared[unordered(a, b)] = &comparison;
   }
   uint32_t limit = transitiveJoinConditionLimit.get();
   for (auto& [collation, group] : groups) {
      for (const std::vector<const IU*>& members : group.classes.classes()) {
         IUSet memberSet;
         for (const IU* iu : members) memberSet.insert(iu);
         bool strict = false;
         for (auto& [pair, comparison] : group.compared)
            if (memberSet.contains(pair.first) && comparison->getMode() == Comparison::Mode::Equal) strict = true;
         if (strict)
            for (auto& [pair, comparison] : group.compared)
               if (memberSet.contains(pair.first)) comparison->setMode(Comparison::Mode::Equal);
         if (members.size() < 3 || members.size() > limit) continue;
         for (size_t i = 0; i < members.size(); ++i)
            for (size_t j = i + 1; j < members.size(); ++j) {
               if (group.compared.count(unordered(members[i], members[j]))) continue;
               Type common;
               if (!codegen::TypeLogic::findCommonType(members[i]->getType(), members[j]->getType(), common)) continue;
               auto added = std::make_unique<Comparison>(std::make_unique<IURef>(members[i]), std::make_unique<IURef>(members[j]),
                                                         strict ? Comparison::Mode::Equal : Comparison::Mode::Is, collation);
               IUSet used;
               used.insert(members[i]);
               used.insert(members[j]);
               predicates.push_back({std::move(added), std::move(used)});
            }
      }
   }
}

}

void Join::rebuildInnerJoins(std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   // Flattening: the relations below the tree of inner joins (and the Selects between them) and all their
   // predicates. The join itself is destroyed on the way.
   std::vector<std::unique_ptr<Operator>> relations;
   PredicateList conjuncts;
   std::vector<std::unique_ptr<Operator>> stack;
   stack.push_back(std::move(slot));
   while (!stack.empty()) {
      std::unique_ptr<Operator> top = std::move(stack.back());
      stack.pop_back();
      std::vector<Select*> chain;
      Operator* current = top.get();
      while (current->getKind() == OperatorKind::Select) {
         chain.push_back(static_cast<Select*>(current));
         current = static_cast<Select*>(current)->getInput().get();
      }
      auto* join = dynamic_cast<Join*>(current);
      if (!join || join->getJoinType() != JoinType::Inner || join->markerRecord) {
         relations.push_back(std::move(top));
         continue;
      }
      for (Select* select : chain)
         for (auto& conjunct : getConjuncts(select->getConditionSlot())) conjuncts.push_back(std::move(conjunct));
      if (join->condition)
         for (auto& conjunct : getConjuncts(join->condition)) conjuncts.push_back(std::move(conjunct));
      // The right input goes first, so that the relations are met in the order the query names them.
      stack.push_back(std::move(join->right));
      stack.push_back(std::move(join->left));
   }

   // Placement: a predicate over one relation filters it; the others join.
   std::vector<IUSet> produced;
   for (auto& relation : relations) produced.push_back(relation->getProducedIUSet());
   std::vector<JoinPredicate> predicates;
   for (auto& conjunct : conjuncts) {
      IUSet used = conjunct->collectInputs();
      auto owner = std::find_if(produced.begin(), produced.end(), [&](const IUSet& p) { return used.isSubsetOf(p); });
      if (owner != produced.end()) {
         std::unique_ptr<Operator>& relation = relations[owner - produced.begin()];
         relation = std::make_unique<Select>(std::move(relation), std::move(conjunct));
         continue;
      }
      context.addRequired(used);
      predicates.push_back({std::move(conjunct), std::move(used)});
   }
   for (auto& relation : relations) relation->optimize(OptimizerPass::PredicatePushdown, relation, OptimizerContext(context));
   addTransitiveEqualities(predicates);

   // The order the query names the relations in; the reordering pass searches the cheapest (the flattened tree has
   // at least two relations).
   slot = joinInQueryOrder(relations, produced, predicates);
   // Predicates that read columns from outside the tree stay above it.
   if (!predicates.empty()) {
      PredicateList rest;
      for (auto& entry : predicates) rest.push_back(std::move(entry.predicate));
      std::unique_ptr<Operator> tree = std::move(slot);
      slot = std::make_unique<Select>(std::move(tree), makeConjunction(rest));
   }
}

void Join::choosePhysical(std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (condition) condition->optimize(OptimizerPass::ChoosePhysical, condition, !(getMarker() && getMarker()->getType().isNullable()),
                                      getInputsInlineableExpressions());
   left->optimize(OptimizerPass::ChoosePhysical, left, leftContext(context));
   refreshDomainEstimate();
   right->optimize(OptimizerPass::ChoosePhysical, right, rightContext(context));
   resetEstimates();
   if (orientBySize(slot)) return static_cast<Join&>(*slot).chooseMethod();
   chooseMethod();
}

void Join::chooseMethod() {
   if (method == Method::Auto) {
      if (isDependent()) throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The Dependent Join operator is not supported."));
      Method forced = forceJoinMethod.get();
      auto refuse = [&] {
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The join method {0} specified via `force_join_method` cannot be used.",
                                                                       std::string(methodMapper.nameOf(static_cast<int32_t>(forced)))));
      };
      if (forced == Method::BlockwiseNestedLoop) {
         method = Method::BlockwiseNestedLoop;
      } else {
         JoinKeys keys = computeJoinKeys();
         if (keys.leftKeys.empty() && !left->isSingleton(false)) {
            if (forced != Method::Auto) refuse();
            method = Method::BlockwiseNestedLoop;
         } else if (forced == Method::Hash) {
            method = Method::Hash;
         } else if (canUseIndexNestedLoop(keys, left->estimateOutputCardinality(), true, forced == Method::IndexNestedLoop)) {
            method = Method::IndexNestedLoop;
         } else {
            if (forced == Method::IndexNestedLoop) refuse();
            method = Method::Hash;
         }
      }
   }
   if (!singleMatch && condition) {
      JoinKeys keys = computeJoinKeys();
      IUSet columns;
      // A unique column may hold NULL several times, which null-safe keys match.
      bool nullSafe = std::any_of(keys.keyTypes.begin(), keys.keyTypes.end(), [](const Type& t) { return t.isNullable(); });
      for (const Expression* key : keys.leftKeys)
         if (const IU* iu = referencedIU(*key)) columns.insert(iu);
      if (!columns.empty() && !nullSafe) singleMatch = left->getFDs().isKey(columns);
   }
   chooseEarlyProbes();
}

bool Join::canUseIndexNestedLoop(const JoinKeys& keys, double probeCardinality, bool indexOnRight, bool skipCostCheck) const {
   if (noIndex.get()) return false;
   JoinType type = getJoinType();
   bool nullableMarker = getMarker() && getMarker()->getType().isNullable();
   // The indexed side is looked up per row of the other, so its own unmatched rows cannot be produced.
   if (indexOnRight ? (producesUnmatchedRight(type) || type == JoinType::RightSemi || (type == JoinType::LeftMark && nullableMarker))
                    : (producesUnmatchedLeft(type) || type == JoinType::LeftSemi || (type == JoinType::RightMark && nullableMarker)))
      return false;
   // The lookup finds nothing for a NULL key, which a null-safe key (IS NOT DISTINCT FROM over two nullable
   // columns) matches with every NULL of the indexed side.
   if (std::any_of(keys.keyTypes.begin(), keys.keyTypes.end(), [](const Type& t) { return t.isNullable(); })) return false;
   const Operator& side = indexOnRight ? *right : *left;
   if (side.getKind() != OperatorKind::TableScan) return false;
   std::vector<const IU*> keyIUs;
   for (const Expression* key : indexOnRight ? keys.rightKeys : keys.leftKeys)
      if (const IU* iu = referencedIU(*key)) keyIUs.push_back(iu);
   if (keyIUs.empty()) return false;
   if (skipCostCheck) return true;
   return static_cast<const TableScan&>(side).isIndexJoinBeneficial(keyIUs, probeCardinality);
}

std::vector<const IU*> Join::getIndexLookupKeys() const {
   JoinType type = getJoinType();
   if (method != Method::IndexNestedLoop || hasMagic() || right->getKind() != OperatorKind::TableScan ||
       (type != JoinType::Inner && type != JoinType::LeftOuter && type != JoinType::LeftSemi && type != JoinType::LeftAnti))
      return {};
   JoinKeys keys = computeJoinKeys();
   std::vector<const IU*> keyIUs;
   for (size_t i = 0; i < keys.rightKeys.size(); ++i) {
      const IU* iu = referencedIU(*keys.rightKeys[i]);
      if (!iu || keys.keyCollations[i] || iu->getType().withNullable(false) != keys.keyTypes[i].withNullable(false) ||
          keys.leftKeys[i]->getType().withNullable(false) != keys.keyTypes[i].withNullable(false))
         return {};
      keyIUs.push_back(iu);
   }
   return keyIUs;
}

double Join::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   JoinType type = getJoinType();
   double l = left->estimateOutputCardinality();
   if (type == JoinType::LeftSingle) return cardinality = l;
   double r = right->estimateOutputCardinality();
   if (type == JoinType::RightSingle) return cardinality = r;
   double s = estimateSelectivity();
   switch (type) {
      case JoinType::Inner: cardinality = atLeastOne(r * l * s); break;
      case JoinType::LeftOuter: cardinality = atLeastOne(l * std::pow(1 - s, r) + l * r * s); break;
      case JoinType::RightOuter: cardinality = atLeastOne(r * std::pow(1 - s, l) + l * r * s); break;
      case JoinType::FullOuter: cardinality = atLeastOne(r * std::pow(1 - s, l) + (l * std::pow(1 - s, r) + l * r * s)); break;
      case JoinType::LeftSemi: cardinality = atLeastOne(l * (1 - std::pow(1 - s, r))); break;
      case JoinType::RightSemi: cardinality = atLeastOne(r * (1 - std::pow(1 - s, l))); break;
      case JoinType::LeftAnti: cardinality = atLeastOne(l * std::pow(1 - s, r)); break;
      case JoinType::RightAnti: cardinality = atLeastOne(r * std::pow(1 - s, l)); break;
      case JoinType::LeftMark:
      case JoinType::RightMark: {
         bool leftMark = type == JoinType::LeftMark;
         cardinality = leftMark ? l : r;
         // The share of preserved rows whose marker is true.
         if (markerRecord && markerRecord->marker)
            markerRecord->marker->setDistribution(std::make_shared<ValueDistribution::Selectivity>(1 - std::pow(1 - s, leftMark ? r : l)));
         break;
      }
      default: break;
   }
   return cardinality;
}

void Join::estimateCostBounds(double& first, double& second) const {
   double lA = 0, lB = 0, rA = 0, rB = 0;
   left->estimateCostBounds(lA, lB);
   right->estimateCostBounds(rA, rB);
   switch (getJoinType()) {
      case JoinType::Inner: first = lA + rA; break;
      case JoinType::LeftOuter: first = (rA + lA) + lA; break;
      case JoinType::RightOuter: first = (lA + rA) + rA; break;
      case JoinType::FullOuter: first = ((lA + rA) + lA) + rA; break;
      case JoinType::LeftSemi:
      case JoinType::LeftAnti:
      case JoinType::LeftMark:
      case JoinType::LeftSingle:
         first = lA;
         second = (lA + (lB + rB)) + rA;
         return;
      default:
         first = rA;
         second = rA + ((lB + rB) + lA);
         return;
   }
   second = (lB + rB) + first;
}

const FDInfo& Join::getFDs() {
   JoinType type = getJoinType();
   switch (type) {
      case JoinType::LeftSemi:
      case JoinType::LeftAnti:
      case JoinType::LeftMark: return left->getFDs();
      case JoinType::RightSemi:
      case JoinType::RightAnti:
      case JoinType::RightMark: return right->getFDs();
      default: break;
   }
   if (fds) return *fds;
   if (type == JoinType::Inner) {
      fds = std::make_unique<FDInfo>(left->getFDs(), right->getFDs(), FDInfo::JoinMode::Inner, condition.get(), nullptr);
      return *fds;
   }
   // The preserved input comes first.
   bool rightPreserved = type == JoinType::RightOuter || type == JoinType::RightSingle;
   Operator& first = rightPreserved ? *right : *left;
   Operator& second = rightPreserved ? *left : *right;
   FDInfo::JoinMode mode = type == JoinType::FullOuter ? FDInfo::JoinMode::FullOuter
                           : (type == JoinType::LeftSingle || type == JoinType::RightSingle) ? FDInfo::JoinMode::Single
                                                                                              : FDInfo::JoinMode::Outer;
   FDInfo::JoinSides sides{first.getProducedIUSet(), second.getProducedIUSet()};
   fds = std::make_unique<FDInfo>(first.getFDs(), second.getFDs(), mode, condition.get(), &sides);
   return *fds;
}

std::unordered_map<const IU*, const Expression*> Join::getInlineableExpressions() const {
   std::unordered_map<const IU*, const Expression*> result;
   if (isLeftLinear()) result = left->getInlineableExpressions();
   if (isRightLinear())
      for (auto& entry : right->getInlineableExpressions()) result.insert(entry);
   return result;
}

bool Join::isSingleton(bool exact) const {
   switch (getJoinType()) {
      case JoinType::Inner: return !exact && left->isSingleton(false) && right->isSingleton(false);
      case JoinType::LeftOuter: return left->isSingleton(exact) && right->isSingleton(false);
      case JoinType::RightOuter: return left->isSingleton(false) && right->isSingleton(exact);
      case JoinType::FullOuter: return false;
      case JoinType::LeftSemi:
      case JoinType::LeftAnti: return !exact && left->isSingleton(false);
      case JoinType::RightSemi:
      case JoinType::RightAnti: return !exact && right->isSingleton(false);
      case JoinType::LeftMark:
      case JoinType::LeftSingle: return left->isSingleton(exact);
      default: return right->isSingleton(exact);
   }
}

OperatorKind Join::getKind() const { return kindCodes[static_cast<unsigned>(getJoinType())]; }

void Join::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   method = Method::Auto;
   io.field("method", method, json::Optional);
   singleMatch = false;
   io.field("singleMatch", singleMatch, json::Optional);
   // The index follows from the right table again.
   std::string index;
   io.field("indexLookup", index, json::Optional);
   io.field("left", left, json::Required);
   io.field("right", right, json::Required);
   io.field("condition", condition, json::Required);
   if (io.current().tryFindChild("marker")) {
      markerRecord = std::make_unique<MarkerRecord>();
      io.field("marker", markerRecord->marker, json::Required);
   }
   if (io.current().tryFindChild("magic")) io.field("magic", getOrCreateMarkerRecord().magic, json::Required);
   // The marker is a column of the output; a mark join without one could not produce it.
   if (isMarkJoin() && !getMarker()) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "a mark join needs its marker"));
}

void Join::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   if (method != Method::Auto) {
      auto value = method;
      io.field("method", value);
   }
   if (singleMatch) {
      bool value = true;
      io.field("singleMatch", value);
   }
   // The index the join's code looks up, for EXPLAIN.
   if (std::vector<const IU*> keys = getIndexLookupKeys(); !keys.empty()) {
      std::string index = static_cast<const TableScan&>(*right).joinIndexName(keys);
      if (!index.empty()) io.field("indexLookup", index);
   }
   io.field("left", left);
   io.field("right", right);
   io.field("condition", condition);
   if (isMarkJoin() && markerRecord) io.field("marker", markerRecord->marker);
   if (hasMagic()) io.field("magic", markerRecord->magic);
   endOperatorObject(io, *this, state);
}

}
