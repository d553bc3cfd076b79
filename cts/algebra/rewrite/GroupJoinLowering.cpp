// The lowering of a static group join over the domain of a correlated subquery into operators that code is
// generated for: a left outer join of the domain with the grouped right input, under a Map that restores the
// group join's IUs (a count without right rows is 0, a user-defined aggregate its value over no row, every other
// aggregate NULL).
#include "cts/algebra/operator/GroupJoin.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/aggregation/UserDefinedAggregateOverNoRow.hpp"

#include <unordered_map>

namespace norda::algebra {

namespace {

using Function = AggregateOperation::Function;

// Each of the keys is a column of a scan of a grouping without input (the domain) and the keys read all of
// them: every key combination occurs once.
bool keysAreTheDomain(Operator& left, const GroupJoin::Expressions& keys) {
   if (left.getKind() != OperatorKind::ExplicitScan) return false;
   auto& scan = static_cast<ExplicitScan&>(left);
   const auto& holder = scan.getHolder();
   if (!holder || !holder->op || holder->op->getKind() != OperatorKind::GroupBy || static_cast<GroupBy&>(*holder->op).getInput()) return false;
   IUSet read;
   for (const auto& key : keys) {
      const IU* iu = referencedIU(*key);
      if (!iu) return false;
      read.insert(iu);
   }
   for (const ExplicitScan::Value& value : scan.getValues())
      if (!read.contains(value.iu.get())) return false;
   return true;
}

// The aggregates whose value over no row the lowering cannot give.
bool lowerable(Function function) { return function != Function::Collect; }

}

bool GroupJoin::lowerOverDomain(std::unique_ptr<Operator>& slot) {
   if (semantic != Semantic::Static || !keysAreTheDomain(*left, leftKey)) return false;
   for (const Aggregate& aggregate : leftAggregates)
      if (aggregate.operation.function != Function::Keep || aggregate.source >= leftKey.size()) return false;
   for (const Aggregate& aggregate : rightAggregates)
      if (!lowerable(aggregate.operation.function)) return false;

   auto keyCount = static_cast<uint32_t>(rightKey.size());
   auto grouping = std::make_unique<GroupBy>(std::move(right), AggregationLogic::Behavior::Regular);
   AggregationLogic& aggregation = grouping->getAggregation();
   // The right keys and expressions become the grouping's values, each once.
   std::unordered_map<uint32_t, uint32_t> valueOf;
   auto intern = [&](uint32_t source) {
      auto found = valueOf.find(source);
      if (found != valueOf.end()) return found->second;
      std::unique_ptr<Expression>& expression = source < keyCount ? rightKey[source] : rightExpressions[source - keyCount];
      uint32_t value = aggregation.internValue(std::move(expression), source < rightCollates.size() ? rightCollates[source] : nullptr);
      valueOf.emplace(source, value);
      return value;
   };
   PredicateList matches;
   for (uint32_t i = 0; i < keyCount; ++i) {
      uint32_t value = intern(i);
      const IU* groupKey = aggregation.getOrAddAggregate(value, AggregateOperation{}, aggregation.getValues()[value].value->getType());
      matches.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(referencedIU(*leftKey[i])), std::make_unique<IURef>(groupKey),
                                                     Comparison::Mode::Is, nullptr));
   }
   // The outer join gives the aggregates of a key without right rows as NULL, so the grouping's own IUs are nullable.
   std::vector<Map::Column> restored;
   // A row count of the group, NULL where the outer join found none: it tells a missing group from a NULL result.
   const IU* matched = nullptr;
   for (Aggregate& aggregate : rightAggregates) {
      uint32_t source = aggregate.source == noSource ? AggregationLogic::noSource : intern(aggregate.source);
      const IU* grouped = aggregation.getOrAddAggregate(source, aggregate.operation, aggregate.iu->getType().withNullable(true));
      std::unique_ptr<Expression> value = std::make_unique<IURef>(grouped);
      if (aggregate.operation.function == Function::Count) {
         CaseExpression::Arguments arguments;
         arguments.push_back(std::move(value));
         arguments.push_back(Const::createInt(0, aggregate.iu->getType().withNullable(false)));
         value = std::make_unique<CaseExpression::Coalesce>(std::move(arguments));
      }
      if (aggregate.operation.function == Function::UserDefined) {
         AggregateOperation count;
         count.function = Function::Count;
         if (!matched) matched = aggregation.getOrAddAggregate(AggregationLogic::noSource, count, Type(TypeTag::BigInt, true));
         std::vector<CaseExpression::SearchedCase::Case> cases;
         cases.push_back({std::make_unique<UnaryExpression>(std::make_unique<IURef>(matched), FunctionDescriptor::isNotNull), std::move(value)});
         value = std::make_unique<CaseExpression::SearchedCase>(std::move(cases), userDefinedAggregateOverNoRow(aggregate.operation));
      }
      restored.push_back({std::move(aggregate.iu), std::move(value)});
   }
   for (Aggregate& aggregate : leftAggregates) restored.push_back({std::move(aggregate.iu), std::make_unique<IURef>(referencedIU(*leftKey[aggregate.source]))});

   std::unique_ptr<Operator> join = Join::create(JoinType::LeftOuter, std::move(left), std::move(grouping), makeConjunction(matches));
   std::unique_ptr<Operator> lowered = std::make_unique<Map>(std::move(join), std::move(restored));
   // This operator goes with the old slot's content; nothing of it is used below.
   std::unique_ptr<Operator> self = std::move(slot);
   slot = std::move(lowered);
   return true;
}

}
