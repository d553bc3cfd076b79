// The grouped aggregation: unnesting by regrouping or as a group join, estimates, functional
// dependencies, the singleton rule and the JSON form.
#include "cts/algebra/operator/GroupBy.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Groups the rows of one input, with entries that pair a source value and an operation with a
// result IU. Unnesting rewrites the input first and then either adds the outer values as keys or
// turns the grouping into a group join. The optimizer tries to reduce, replace or merge the
// grouping, and goes on to the input only when no such rewrite took the slot. Estimates are
// cached, so a rewrite that changes the entries resets them. The initializer here registers the
// factory with which a PlanReader makes an empty GroupBy.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::GroupBy, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<GroupBy>(reader); });
   return true;
}();

using Function = AggregationLogic::Function;

// Keep entries are the grouping keys; all other functions compute a result per group.
bool isKeep(const AggregationLogic::AggregateKey& key) { return key.operation.function == Function::Keep; }

const IU* referencedIU(const Expression* expression) { return expression ? algebra::referencedIU(*expression) : nullptr; }

// The input IU a keep entry without collation reads directly; null for any other entry.
const IU* plainKey(const AggregationLogic& aggregation, const AggregationLogic::AggregateKey& key) {
   // The noSource test has to precede the collation test, which uses the source as an index into
   // the values.
   if (!isKeep(key) || key.source == AggregationLogic::noSource || aggregation.getValues()[key.source].collate) return nullptr;
   return referencedIU(aggregation.getSourceValue(key));
}

}

GroupBy::GroupBy(std::unique_ptr<Operator>&& input, AggregationLogic::Behavior behavior) : UnaryOperator(std::move(input)), aggregation(behavior) {}

GroupBy::GroupBy(PlanReader&) : UnaryOperator(nullptr), aggregation(AggregationLogic::Behavior::Regular) {}

GroupBy::~GroupBy() = default;

// Unlike plainKey this also accepts keys with a collation. u must not be null, since a computed
// key references no IU either and would compare equal.
const IU* GroupBy::getKeyIU(const IU* u) const {
   for (auto& [key, iu] : aggregation.getEntries())
      if (isKeep(key) && referencedIU(aggregation.getSourceValue(key)) == u) return iu.get();
   return nullptr;
}

IUMapping GroupBy::getKeyIUMapping() const {
   IUMapping mapping;
   for (auto& [key, iu] : aggregation.getEntries())
      if (const IU* source = plainKey(aggregation, key)) mapping.set(source, iu.get());
   return mapping;
}

IUSet GroupBy::getGroupingInputIUs() const {
   IUSet keys;
   for (auto& [key, iu] : aggregation.getEntries())
      if (const IU* source = plainKey(aggregation, key)) keys.insert(source);
   return keys;
}

void GroupBy::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // Passed as a function, so that the input is estimated only if the callback asks for the row
   // count.
   auto rows = [this] { return estimateInputCardinality(); };
   for (auto& value : aggregation.getValues()) callback(value.value, rows);
}

// Regrouping loses the row of an outer binding without input rows, and the outer join above then
// supplies NULLs instead. That is the same result only if the aggregates give NULL for no rows: a
// count gives 0, and nothing is known of a user-defined function.
bool GroupBy::canUnnestByRegrouping(const UnnestingInfo& info) const {
   for (auto& [key, iu] : aggregation.getEntries())
      if (key.operation.function == Function::Count || key.operation.function == Function::UserDefined) return false;
   auto* join = dynamic_cast<Join*>(info.getJoin());
   if (!join || (join->getJoinType() != JoinType::LeftOuter && join->getJoinType() != JoinType::FullOuter)) return false;
   // Only operators that drop the rows a missing group would give NULLs may lie in between.
   for (Operator* op = join->getRight().get(); op != this;) {
      if (!op || op->getKind() != OperatorKind::Map) return false;
      auto& map = static_cast<Map&>(*op);
      // For an empty group, x + 1 is NULL just as in the padded row, but coalesce(x, 0) would give
      // 0 where the join gives NULL.
      for (auto& column : map.getValues())
         if (!column.value->isNullRejecting()) return false;
      op = map.getInput().get();
   }
   return true;
}

void GroupBy::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   UnnestingInfo child(info);
   if (input) input->unnest(child, input);
   // This has to follow the unnesting of the input, which fills in the replacements that the
   // values are rewritten with.
   for (auto& value : aggregation.getValues()) updateIUsRecursively(value.value.get(), child.getReplacements());
   if (aggregation.getBehavior() == AggregationLogic::Behavior::Regular || canUnnestByRegrouping(info))
      unnestByRegrouping(info, child);
   else
      unnestAsGroupJoin(info, child, slot);
}

void GroupBy::unnestByRegrouping(UnnestingInfo& info, const UnnestingInfo& child) {
   // There is now one group per outer binding instead of one for the whole input, so a static
   // aggregation becomes a regular one. Each outer value is added as a key, and operators above
   // read the result IU of that key.
   aggregation.setBehavior(AggregationLogic::Behavior::Regular);
   for (const IU* outerIU : info.outer) info.setReplacement(outerIU, aggregation.addAggregate(std::make_unique<IURef>(child.getReplacement(outerIU)), nullptr));
}

// The domain on the left has a row for every outer binding, so a binding without matching input
// still gets its group. The join compares the domain's copy of each outer value with the one the
// input produces.
void GroupBy::unnestAsGroupJoin(UnnestingInfo& info, const UnnestingInfo& child, std::unique_ptr<Operator>& slot) {
   UnnestingInfo domainInfo(info);
   std::unique_ptr<Operator> domain = domainInfo.createDomainScan();
   auto outerCount = static_cast<uint32_t>(info.outer.size());
   GroupJoin::Expressions leftKey, rightKey;
   std::vector<Type> compareTypes;
   std::vector<GroupJoin::Aggregate> leftAggregates, rightAggregates;
   uint32_t position = 0;
   for (const IU* outerIU : info.outer) {
      leftKey.push_back(std::make_unique<IURef>(domainInfo.getReplacement(outerIU)));
      rightKey.push_back(std::make_unique<IURef>(child.getReplacement(outerIU)));
      Type type = leftKey.back()->getType();
      compareTypes.push_back(type);
      leftAggregates.push_back({position++, AggregateOperation{}, std::make_unique<IU>(type)});
      // The left key above must be built first: it reads the domain's IU, while from here on the
      // outer value maps to the group join's result.
      domainInfo.setReplacement(outerIU, leftAggregates.back().iu.get());
   }
   // The entries move over with their IUs, so that the references above stay valid.
   auto entries = aggregation.releaseEntries();
   for (auto& [key, iu] : entries)
      rightAggregates.push_back({key.source == AggregationLogic::noSource ? GroupJoin::noSource : outerCount + key.source, key.operation, std::move(iu)});
   info.takeReplacements(domainInfo);
   GroupJoin::Expressions rightExpressions;
   // The leading null collations belong to the join keys, which keeps the positions in line with
   // the shifted sources.
   GroupJoin::Collations leftCollates(outerCount, nullptr), rightCollates(outerCount, nullptr);
   for (auto& value : aggregation.getValues()) {
      rightExpressions.push_back(std::move(value.value));
      rightCollates.push_back(value.collate);
   }
   auto groupJoin = std::make_unique<GroupJoin>(std::move(domain), std::move(input), std::move(leftKey), std::move(rightKey), std::move(compareTypes),
                                                GroupJoin::Expressions{}, std::move(leftCollates), std::move(leftAggregates), std::move(rightExpressions),
                                                std::move(rightCollates), std::move(rightAggregates), GroupJoin::Semantic::Static);
   replaceOperator(std::move(groupJoin), slot);
}

std::optional<IUMapping> GroupBy::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   if (other.getKind() != OperatorKind::GroupBy) return std::nullopt;
   for (auto& [key, iu] : aggregation.getEntries())
      if (key.operation.function == Function::Collect) return std::nullopt;
   auto& groupBy = static_cast<GroupBy&>(other);
   // A static grouping yields its row also for no input, a regular one none.
   if (!input || !groupBy.input || aggregation.getBehavior() != groupBy.aggregation.getBehavior()) return std::nullopt;
   std::optional<IUMapping> inputs = getIUMapping(info, input.get(), groupBy.input.get());
   if (!inputs) return std::nullopt;
   // The context compares expressions under the input mapping, so two values match if they read
   // corresponding IUs.
   NonCachingExpressionAnalysisContext context(&*inputs);
   return aggregation.establishEquivalenceMapping(groupBy.aggregation, context);
}

// Equal signatures do not prove equal groupings, as neither the key expressions nor the other
// aggregates take part; establishEquivalenceMapping compares those.
uint64_t GroupBy::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   if (!input) return reinterpret_cast<uintptr_t>(this);
   auto found = signatures.find(input.get());
   uint64_t keys = 0;
   for (auto& [key, iu] : aggregation.getEntries()) keys += isKeep(key);
   uint64_t words[4] = {static_cast<uint64_t>(OperatorKind::GroupBy), found == signatures.end() ? 0 : found->second, keys,
                        static_cast<uint64_t>(aggregation.getBehavior())};
   return hashWords(words, words + 4);
}

// A rewrite that reports success has already optimized what is now in the slot, so the method
// returns without touching its members again. Unused aggregates go first, so that they cannot
// stand in the way of a rewrite.
void GroupBy::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (!input) return;
   aggregation.removeUnusedAggregates();
   auto inlineable = input->getInlineableExpressions();
   for (auto& value : aggregation.getValues()) value.value->optimize(pass, value.value, false, inlineable);
   if (pass == OptimizerPass::Reordering && rewriteForReordering(slot, context)) return;
   if (pass == OptimizerPass::ChoosePhysical && chooseGroupJoin(slot, context)) return;
   if (pass == OptimizerPass::ChoosePhysical)
      if (std::unique_ptr<Operator> map = mergeIntoWindow()) {
         replaceOperator(std::move(map), slot);
         slot->optimize(OptimizerPass::ChoosePhysical, slot, std::move(context));
         return;
      }
   auto mode = aggregation.isDuplicateInsensitive() ? OptimizerContext::DuplicateMode::Insensitive : OptimizerContext::DuplicateMode::Sensitive;
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, mode));
   // The last pass estimates the groups from the input as it will run, and gives the keys added while unnesting
   // their distributions.
   if (pass == OptimizerPass::ChoosePhysical) {
      // Without the reset the next call would just return the estimate cached by an earlier pass.
      resetEstimates();
      estimateOutputCardinality();
   }
}

bool GroupBy::rewriteForReordering(std::unique_ptr<Operator>& slot, OptimizerContext& context) {
   const FDInfo& fds = input->getFDs();
   // A static grouping yields a row even for no input, so entries computed from keys must allow
   // for an empty group unless the input has exactly one row.
   bool mayBeEmpty = aggregation.getBehavior() == AggregationLogic::Behavior::Static && !input->isSingleton(true);
   AggregationLogic::Computations computed = aggregation.rewriteKeyDependentAggregates(getKeyIUMapping(), mayBeEmpty);
   if (!computed.empty()) {
      resetEstimates();
      // The grouping stays alive below the new Map, and the pass continues from the Map.
      std::unique_ptr<Operator> self = std::move(slot);
      slot = std::make_unique<Map>(std::move(self), std::move(computed));
      slot->optimize(OptimizerPass::Reordering, slot, std::move(context));
      return true;
   }
   IUSet keys;
   if (aggregation.getBehavior() == AggregationLogic::Behavior::Regular) {
      keys = getGroupingInputIUs();
      // keys still holds the set from before the reduction. It forms the same groups, because the
      // dropped keys follow from the remaining ones.
      reduceKeysByFDs(fds, keys);
   }
   if (std::unique_ptr<Operator> map = replaceByMap(fds, keys)) {
      replaceOperator(std::move(map), slot);
      slot->optimize(OptimizerPass::Reordering, slot, std::move(context));
      return true;
   }
   return false;
}

// With keys id and name where id determines name, only id is needed and name becomes an "any"
// entry. The determined keys are collected first, because changing the entries while iterating
// over them would disturb the loop.
void GroupBy::reduceKeysByFDs(const FDInfo& fds, const IUSet& keys) {
   IUSet needed = fds.reduce(keys);
   std::vector<std::pair<uint32_t, std::unique_ptr<IU>>> determined;
   for (auto& entry : aggregation.getEntries()) {
      const IU* source = plainKey(aggregation, entry.key);
      if (!source || needed.contains(source)) continue;
      AggregationLogic::AggregateKey any{entry.key.source, {AggregationLogic::Function::Any}};
      // If an "any" entry for the same value exists, the key stays a key: its place is taken, and
      // grouping by a determined key splits no group.
      if (!aggregation.hasEntry(any)) determined.emplace_back(entry.key.source, nullptr);
   }
   if (determined.empty()) return;
   resetEstimates();
   for (auto& [source, iu] : determined) {
      // The default operation in this lookup is keep, so it finds the key itself. Its IU moves to
      // the new entry, which keeps the references from above valid.
      iu = aggregation.eraseEntry({source, {}});
      // A key nobody reads just stops grouping; one that is read takes any value of its group.
      if (iu->hasUsers()) aggregation.placeEntry({source, {AggregationLogic::Function::Any}}, std::move(iu));
   }
   aggregation.removeUnusedValues();
}

std::unique_ptr<Operator> GroupBy::replaceByMap(const FDInfo& fds, const IUSet& keys) {
   bool single = input->isSingleton(true);
   // For a static grouping unique keys are not enough: all rows form one group, and an empty input
   // still has to give a row, which a Map would not.
   bool applies = aggregation.getBehavior() == AggregationLogic::Behavior::Static ? single : single || fds.isKey(keys);
   if (!applies) return nullptr;
   for (auto& [key, iu] : aggregation.getEntries())
      if (key.operation.function == Function::UserDefined) return nullptr;
   AggregationLogic::Computations computed = aggregation.convertToSingleRowExpressions();
   return std::make_unique<Map>(std::move(input), std::move(computed));
}

// The first result is kept until the estimates are reset, whatever input cardinality later calls
// pass.
double GroupBy::computeCardinality(double inputCardinality) const {
   if (cardinality >= 0) return cardinality;
   cachedInputCardinality = inputCardinality;
   std::vector<double> counts;
   for (auto& [key, iu] : aggregation.getEntries())
      if (isKeep(key))
         if (const Expression* value = aggregation.getSourceValue(key)) counts.push_back(value->getValueDistribution()->getDistinctCount());
   double estimate = 1.0;
   // Groups are capped at 0.9 of the input and raised to at least one. For 1000 rows and 5000
   // combined distinct values this gives 900; for 1 row, 0.9 becomes 1.
   if (!counts.empty()) estimate = std::max(std::min(ValueDistribution::combineDistinctCounts(counts, false), 0.9 * inputCardinality), 1.0);
   cardinality = estimate;
   aggregation.updateValueDistributions(estimate);
   return estimate;
}

double GroupBy::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   // Without an input and a stored cardinality this passes -1, which the lower limit turns into an
   // estimate of one group.
   return computeCardinality(input ? input->estimateOutputCardinality() : cachedInputCardinality);
}

double GroupBy::estimateInputCardinality() const {
   if (cachedInputCardinality >= 0 || !input) return cachedInputCardinality;
   return input->estimateOutputCardinality();
}

void GroupBy::estimateCostBounds(double& lower, double& upper) const {
   lower = upper = 0;
   if (input) input->estimateCostBounds(lower, upper);
   bool hasKeys = false;
   for (auto& [key, iu] : aggregation.getEntries()) hasKeys |= isKeep(key);
   // Without keys there is a single group. Input bounds of 10 and 50 become 1 and 51 then, and 10
   // and 60 with keys.
   if (!hasKeys) lower = 1.0;
   upper += lower;
}

const FDInfo& GroupBy::getFDs() {
   if (fds) return *fds;
   fds = std::make_unique<FDInfo>();
   IUSet keys, results;
   // The sets hold result IUs, not input IUs, since only the former are visible above the
   // grouping.
   for (auto& [key, iu] : aggregation.getEntries()) (isKeep(key) ? keys : results).insert(iu.get());
   fds->addKey(keys, results);
   return *fds;
}

bool GroupBy::isSingleton(bool exact) const {
   if (aggregation.getBehavior() == AggregationLogic::Behavior::Static) return true;
   if (input && input->isSingleton(exact)) return true;
   // Constant keys, or none, allow one group at most. A regular grouping of an empty input yields
   // no row, so this cannot serve the exact question.
   if (exact) return false;
   for (auto& [key, iu] : aggregation.getEntries()) {
      if (!isKeep(key)) continue;
      const Expression* value = aggregation.getSourceValue(key);
      if (!value || value->getKind() != ExpressionKind::Const) return false;
   }
   return true;
}

void GroupBy::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   // The key is optional, so an input left from before has to be cleared or it would survive when
   // the JSON has none.
   input.reset();
   io.field("input", input, json::Optional);
   aggregation.read(io);
}

void GroupBy::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // A null input is left out rather than written, which matches the optional key in read.
   if (input) io.field("input", input);
   aggregation.write(io);
   endOperatorObject(io, *this, state);
}

}
