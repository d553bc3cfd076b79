// The physical choice of a group join: a grouping over an equi-join whose grouping keys are the join keys of a side
// on which they are unique becomes one GroupJoin, which aggregates the other side's rows per row of that side
// instead of materialising the join.
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"

#include <map>
#include <optional>

namespace norda::algebra {

namespace {

using Function = AggregationLogic::Function;

bool isKeep(const AggregationLogic::AggregateKey& key) { return key.operation.function == Function::Keep; }

// The side whose rows the group join keeps one output row for, with the semantic its join type gives.
struct GroupedSide {
   bool right = false;
   GroupJoin::Semantic semantic = GroupJoin::Semantic::Inner;
};

std::optional<GroupJoin::Semantic> semanticOf(JoinType type, bool groupedIsRight) {
   switch (type) {
      case JoinType::Inner: return GroupJoin::Semantic::Inner;
      case JoinType::LeftOuter: return groupedIsRight ? std::nullopt : std::optional(GroupJoin::Semantic::Outer);
      case JoinType::RightOuter: return groupedIsRight ? std::optional(GroupJoin::Semantic::Outer) : std::nullopt;
      case JoinType::LeftAnti: return groupedIsRight ? std::nullopt : std::optional(GroupJoin::Semantic::Anti);
      case JoinType::RightAnti: return groupedIsRight ? std::optional(GroupJoin::Semantic::Anti) : std::nullopt;
      // A semi join gives each row of its side once, not once per partner; the other kinds are no grouping of one side.
      default: return std::nullopt;
   }
}

bool uniqueOn(Operator& side, const std::vector<const Expression*>& keys) {
   IUSet columns;
   for (const Expression* key : keys)
      if (const IU* iu = referencedIU(*key)) columns.insert(iu);
   return side.getFDs().isKey(columns);
}

}

bool GroupBy::chooseGroupJoin(std::unique_ptr<Operator>& slot, OptimizerContext& context) {
   auto* join = dynamic_cast<Join*>(input.get());
   if (!join || !join->getCondition() || join->hasMagic() || join->isDependent()) return false;
   JoinKeys keys = join->computeJoinKeys();
   if (keys.leftKeys.empty() || !keys.leftResiduals.empty() || !keys.rightResiduals.empty() || !keys.residuals.empty()) return false;
   // Collated keys group values that differ; the value a group carries out would then depend on the side.
   for (const Collator* collation : keys.keyCollations)
      if (collation) return false;

   const auto& entries = aggregation.getEntries();
   const auto& values = aggregation.getValues();
   // A group join aggregates each side on its own; an aggregate over pairs may read both.
   for (const auto& entry : entries)
      if (entry.key.operation.function == Function::UserDefined || entry.key.second != AggregationLogic::noSource) return false;
   NonCachingExpressionAnalysisContext analysis;
   auto equal = [&](const Expression* a, const Expression* b) { return a && b && a->equals(*b, analysis); };
   // Every key pair is one grouping key, and every grouping key one side of a key pair; per pair the keep entry it
   // matched, an unmatched one first.
   std::vector<size_t> pairKeep;
   std::vector<bool> keepMatched(entries.size(), false);
   for (size_t i = 0; i < keys.leftKeys.size(); ++i) {
      std::optional<size_t> found;
      for (int round = 0; round < 2 && !found; ++round)
         for (size_t e = 0; e < entries.size(); ++e) {
            if (!isKeep(entries[e].key) || keepMatched[e] != (round == 1)) continue;
            const Expression* value = aggregation.getSourceValue(entries[e].key);
            if (values[entries[e].key.source].collate) return false;
            if (equal(value, keys.leftKeys[i]) || equal(value, keys.rightKeys[i])) {
               found = e;
               break;
            }
         }
      if (!found) return false;
      keepMatched[*found] = true;
      pairKeep.push_back(*found);
   }
   for (size_t e = 0; e < entries.size(); ++e)
      if (isKeep(entries[e].key) && !keepMatched[e]) return false;

   IUSet leftIUs = join->getLeft()->getProducedIUSet();
   IUSet rightIUs = join->getRight()->getProducedIUSet();
   for (const auto& value : values) {
      IUSet read = value.value->collectInputs();
      if (read.intersects(leftIUs) && read.intersects(rightIUs)) return false;
   }

   // A grouped side must keep its keys' values, be unique on them, and give NULL keys no second row: several rows
   // with a NULL key form one group, but would each be one row of the group join.
   auto fits = [&](bool groupedIsRight) -> std::optional<GroupedSide> {
      std::optional<GroupJoin::Semantic> semantic = semanticOf(join->getJoinType(), groupedIsRight);
      const auto& grouped = groupedIsRight ? keys.rightKeys : keys.leftKeys;
      if (!semantic || !uniqueOn(groupedIsRight ? *join->getRight() : *join->getLeft(), grouped)) return std::nullopt;
      for (size_t i = 0; i < grouped.size(); ++i) {
         bool nullSafe = keys.keyTypes[i].isNullable();
         if (grouped[i]->getType().isNullable() && (nullSafe || *semantic != GroupJoin::Semantic::Inner)) return std::nullopt;
         // Only the inner join equates the two operands of a key in every output row.
         const Expression* keep = aggregation.getSourceValue(entries[pairKeep[i]].key);
         if (*semantic != GroupJoin::Semantic::Inner && !equal(keep, grouped[i])) return std::nullopt;
      }
      // A geography collection cannot be repeated per partner.
      const IUSet& otherIUs = groupedIsRight ? leftIUs : rightIUs;
      for (const auto& entry : entries)
         if (entry.key.operation.function == Function::Collect && entry.key.source != AggregationLogic::noSource &&
             !values[entry.key.source].value->collectInputs().intersects(otherIUs))
            return std::nullopt;
      return GroupedSide{groupedIsRight, *semantic};
   };
   std::optional<GroupedSide> side = fits(false);
   if (!side) side = fits(true);
   if (!side) return false;
   convertToGroupJoin(slot, *join, keys, pairKeep, side->right, side->semantic, context);
   return true;
}

void GroupBy::convertToGroupJoin(std::unique_ptr<Operator>& slot, Join& join, const JoinKeys& keys, const std::vector<size_t>& pairKeep,
                                 bool groupedIsRight, GroupJoin::Semantic semantic, OptimizerContext& context) {
   const auto& groupedKeys = groupedIsRight ? keys.rightKeys : keys.leftKeys;
   const auto& otherKeys = groupedIsRight ? keys.leftKeys : keys.rightKeys;
   IUSet otherIUs = (groupedIsRight ? join.getLeft() : join.getRight())->getProducedIUSet();
   auto keyCount = static_cast<uint32_t>(groupedKeys.size());
   GroupJoin::Expressions groupedKeyList, otherKeyList;
   std::vector<Type> compareTypes = keys.keyTypes;
   GroupJoin::Collations groupedCollates, otherCollates;
   for (uint32_t i = 0; i < keyCount; ++i) {
      groupedKeyList.push_back(groupedKeys[i]->clone());
      otherKeyList.push_back(otherKeys[i]->clone());
      groupedCollates.push_back(keys.keyCollations[i]);
      otherCollates.push_back(keys.keyCollations[i]);
   }
   // The key pair of each grouping value; a later pair of the same value wins.
   const auto& entriesBefore = aggregation.getEntries();
   std::map<uint32_t, uint32_t> keyPos;
   for (uint32_t i = 0; i < pairKeep.size(); ++i) keyPos[entriesBefore[pairKeep[i]].key.source] = i;

   AggregationLogic::Entries entries = aggregation.releaseEntries();
   auto& values = aggregation.getValues();
   GroupJoin::Expressions groupedExpressions, otherExpressions;
   std::vector<GroupJoin::Aggregate> groupedAggregates, otherAggregates;
   std::vector<Map::Column> postMap;
   // Each value moves to one side once; the source its aggregates read there.
   std::map<uint32_t, std::pair<uint32_t, bool>> placed;
   for (auto& [key, iu] : entries) {
      auto pair = keyPos.find(key.source);
      if (pair != keyPos.end()) {
         uint32_t j = pair->second;
         if (isKeep(key) && iu->getType() != groupedKeyList[j]->getType()) {
            // The group join carries the grouped side's key out; a Map above gives it the grouping key's type.
            auto carried = std::make_unique<IU>(groupedKeyList[j]->getType());
            Type wanted = iu->getType();
            postMap.push_back({std::move(iu), std::make_unique<Cast>(std::make_unique<IURef>(carried.get()), wanted, Cast::Mode::Trap)});
            iu = std::move(carried);
         }
         groupedAggregates.push_back({j, key.operation, std::move(iu)});
         continue;
      }
      if (key.source == AggregationLogic::noSource) {
         otherAggregates.push_back({GroupJoin::noSource, key.operation, std::move(iu)});
         continue;
      }
      auto known = placed.find(key.source);
      if (known == placed.end()) {
         bool other = values[key.source].value->collectInputs().intersects(otherIUs);
         auto& expressions = other ? otherExpressions : groupedExpressions;
         auto& collates = other ? otherCollates : groupedCollates;
         auto index = static_cast<uint32_t>(keyCount + expressions.size());
         expressions.push_back(std::move(values[key.source].value));
         collates.push_back(values[key.source].collate);
         known = placed.emplace(key.source, std::make_pair(index, other)).first;
      }
      auto [index, other] = known->second;
      (other ? otherAggregates : groupedAggregates).push_back({index, key.operation, std::move(iu)});
   }

   std::unique_ptr<Operator> groupedInput = std::move(groupedIsRight ? join.getRight() : join.getLeft());
   std::unique_ptr<Operator> otherInput = std::move(groupedIsRight ? join.getLeft() : join.getRight());
   std::unique_ptr<Operator> top = std::make_unique<GroupJoin>(
      std::move(groupedInput), std::move(otherInput), std::move(groupedKeyList), std::move(otherKeyList), std::move(compareTypes),
      std::move(groupedExpressions), std::move(groupedCollates), std::move(groupedAggregates), std::move(otherExpressions), std::move(otherCollates),
      std::move(otherAggregates), semantic);
   if (!postMap.empty()) top = std::make_unique<Map>(std::move(top), std::move(postMap));
   top->takeOverReferencesFrom(join);
   replaceOperator(std::move(top), slot);
   slot->optimize(OptimizerPass::ChoosePhysical, slot, std::move(context));
}

}
