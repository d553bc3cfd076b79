// The choice of filter joins: the join's shape, the walk from its probe side down to a table scan and the table's
// storage.
#include "cts/codegen/operator/FilterJoin.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "cts/codegen/partition/PartitionBlock.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda::codegen {

Setting<bool> optimizeFilterJoin(0, "optimize_filter_join", "Optimize filter joins?", true);
Setting<bool> logFilterJoin(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_filter_join", "Log filter joins?", false);

namespace {

using algebra::JoinType;

bool inKinds(JoinType kind, std::initializer_list<JoinType> kinds) {
   for (JoinType each : kinds)
      if (each == kind) return true;
   return false;
}

// The joins each of whose output rows carries one row of the side unchanged, so that dropping a row of that side
// drops just the output rows that carry it. A single join is not among them: a row it drops could have raised
// its error for a second partner.
bool passesRight(JoinType kind) { return inKinds(kind, {JoinType::Inner, JoinType::RightOuter, JoinType::RightSemi, JoinType::RightAnti, JoinType::RightMark}); }
bool passesLeft(JoinType kind) { return inKinds(kind, {JoinType::Inner, JoinType::LeftOuter, JoinType::LeftSemi, JoinType::LeftAnti, JoinType::LeftMark}); }

bool isInteger(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

// Whether distinct left keys stay distinct as keys of the join: converted exactly into a type (the same, or a wider
// integer) and compared byte by byte.
bool keepsKeysApart(const Type& left, const Type& key, const Collator* collation) {
   if (collation && collation->strength != Collator::byteWiseStrength) return false;
   if (left.withNullable(false) == key.withNullable(false)) return true;
   return isInteger(left.getTag()) && isInteger(key.getTag()) && left.getTagCode() <= key.getTagCode();
}

bool produces(const algebra::Operator& op, const algebra::IU* iu) { return op.getProducedIUSet().contains(iu); }

// Whether a row dropped below op drops exactly the rows op makes of it: a selection, a computation, a projection,
// the barrier and another early probe. Any other operator may count, number or share its rows (a limit, a window,
// a single-row check, a shared temporary), so the walk ends there.
bool handsRowsOn(algebra::OperatorKind kind) {
   using Kind = algebra::OperatorKind;
   return kind == Kind::Select || kind == Kind::Map || kind == Kind::Project || kind == Kind::OptimizationBarrier || kind == Kind::EarlyProbe;
}

// The table scan below op that gives the IU, through operators that hand each row on by itself; null when the walk
// meets any other operator. The right side of an index nested-loop join is looked up row by row, so it is not
// walked into.
const algebra::TableScan* findScan(const algebra::Operator* op, const algebra::IU* iu) {
   while (op && op->getKind() != algebra::OperatorKind::TableScan) {
      if (auto* join = dynamic_cast<const algebra::Join*>(op)) {
         auto& sides = const_cast<algebra::Join&>(*join);
         JoinType kind = join->getJoinType();
         if (passesRight(kind) && join->getMethod() != algebra::Join::Method::IndexNestedLoop && produces(*sides.getRight(), iu))
            op = sides.getRight().get();
         else if (passesLeft(kind) && produces(*sides.getLeft(), iu))
            op = sides.getLeft().get();
         else
            return nullptr;
         continue;
      }
      auto* unary = dynamic_cast<const algebra::UnaryOperator*>(op);
      if (!unary || !handsRowsOn(op->getKind())) return nullptr;
      op = unary->getInput();
   }
   return static_cast<const algebra::TableScan*>(op);
}

}

std::optional<FilterJoinTarget> findFilterJoinTarget(const algebra::Join& join, const algebra::JoinKeys& keys, bool leftIUsRequired) {
   if (!optimizeFilterJoin.get() || leftIUsRequired) return std::nullopt;
   if (keys.rightKeys.size() != 1 || !keys.leftResiduals.empty() || !keys.rightResiduals.empty() || !keys.residuals.empty()) return std::nullopt;
   const algebra::IU* probed = algebra::referencedIU(*keys.rightKeys[0]);
   if (!probed) return std::nullopt;
   auto& sides = const_cast<algebra::Join&>(join);
   if (join.getJoinType() == JoinType::Inner) {
      // Each right row finds at most one partner only on a unique left key; NULLs that compare equal can repeat.
      const algebra::IU* leftKey = algebra::referencedIU(*keys.leftKeys[0]);
      if (!leftKey || (keys.keyTypes[0].isNullable() && leftKey->getType().isNullable()) ||
          !keepsKeysApart(leftKey->getType(), keys.keyTypes[0], keys.keyCollations[0]))
         return std::nullopt;
      algebra::IUSet key;
      key.insert(leftKey);
      if (!sides.getLeft()->getFDs().isKey(key)) return std::nullopt;
   } else if (join.getJoinType() != JoinType::RightSemi) {
      return std::nullopt;
   }
   return findProbedScan(*sides.getRight(), probed);
}

std::optional<FilterJoinTarget> findPrefilterTarget(const algebra::Join& join, const algebra::JoinKeys& keys,
                                                    const std::function<bool(uint32_t)>& testable) {
   if (keys.rightKeys.empty() || !join.prefiltersProbeSide()) return std::nullopt;
   auto& sides = const_cast<algebra::Join&>(join);
   if (keys.rightKeys.size() == 1) {
      const algebra::IU* probed = algebra::referencedIU(*keys.rightKeys[0]);
      if (!probed) return std::nullopt;
      return findProbedScan(*sides.getRight(), probed);
   }
   return findRarestKeyScan(keys.leftKeys, *sides.getLeft(), keys.rightKeys, *sides.getRight(), testable);
}

std::optional<FilterJoinTarget> findRarestKeyScan(std::span<const algebra::Expression* const> leftKeys, const algebra::Operator& left,
                                                  std::span<const algebra::Expression* const> probedKeys, const algebra::Operator& below,
                                                  const std::function<bool(uint32_t)>& testable) {
   // As the join's own estimate of its partners, for each key alone: the share of the probed key's values that the
   // left side holds.
   const double leftRows = const_cast<algebra::Operator&>(left).estimateOutputCardinality();
   const double rightRows = const_cast<algebra::Operator&>(below).estimateOutputCardinality();
   std::optional<FilterJoinTarget> best;
   double bestShare = 1.0 / 1.1;
   for (uint32_t i = 0; i < probedKeys.size(); ++i) {
      const algebra::IU* probed = algebra::referencedIU(*probedKeys[i]);
      if (!probed || !testable(i)) continue;
      const double leftCount = std::min(leftKeys[i]->getValueDistribution()->getDistinctCount(), leftRows);
      const double rightCount = std::min(probedKeys[i]->getValueDistribution()->getDistinctCount(), rightRows);
      const double share = leftCount / std::max({1.0, leftCount, rightCount});
      if (share >= bestShare) continue;
      std::optional<FilterJoinTarget> target = findProbedScan(below, probed);
      if (!target) continue;
      target->key = i;
      best = target;
      bestShare = share;
   }
   return best;
}

std::optional<FilterJoinTarget> findGroupJoinPrefilterTarget(const algebra::GroupJoin& groupJoin) {
   if (algebra::noEarlyProbes.get() || groupJoin.getRightKey().size() != 1) return std::nullopt;
   const algebra::IU* probed = algebra::referencedIU(*groupJoin.getRightKey()[0]);
   if (!probed) return std::nullopt;
   auto& sides = const_cast<algebra::GroupJoin&>(groupJoin);
   // Each entry's key is unique; a right row finds one with the share of the right key's values that the entries hold.
   const double leftRows = sides.getLeft()->estimateOutputCardinality(), rightRows = sides.getRight()->estimateOutputCardinality();
   const double left = std::min(groupJoin.getLeftKey()[0]->getValueDistribution()->getDistinctCount(), leftRows);
   const double right = std::min(groupJoin.getRightKey()[0]->getValueDistribution()->getDistinctCount(), rightRows);
   if (leftRows / std::max({1.0, left, right}) * 1.1 >= 1.0) return std::nullopt;
   return findProbedScan(*sides.getRight(), probed);
}

std::optional<FilterJoinTarget> findProbedScan(const algebra::Operator& below, const algebra::IU* probed) {
   const algebra::TableScan* scan = findScan(&below, probed);
   if (!scan || !scan->getSchema() || scan->getRelationId() == algebra::TableScan::noRelation || algebra::isScriptTableId(scan->getRelationId()))
      return std::nullopt;
   std::optional<uint32_t> column;
   const auto& values = scan->getValues();
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu.get() == probed) column = i;
   if (!column) return std::nullopt;
   Transaction& transaction = Transaction::requireCurrentTransaction();
   auto entry = scan->getSchema()->getLocked<norda::Relation>(transaction, scan->getRelationId());
   // A lookup in an index reads few rows; it stays as it is.
   if (scan->chooseIndexForRestrictions(*entry)) return std::nullopt;
   Relation* relation = CompiledTableCode::findRelation(*entry);
   if (!relation || !dynamic_cast<const PartitionBlock*>(&relation->getPartitionGenerator())) return std::nullopt;
   return FilterJoinTarget{scan, *column, probed};
}

void logFilterJoinFound(const FilterJoinTarget& target, bool removedProbed) {
   if (!Session::getBoolSetting(&Transaction::requireCurrentTransaction().getSession(), logFilterJoin)) return;
   logging::Log log(logging::Level::trace, "optimize-filter-join");
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("table");
   writer.stringValue(target.scan->getFrom());
   writer.objectEntry("removed-filtered-iu");
   writer.boolValue(removedProbed);
}

}
