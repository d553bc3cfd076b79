// The spooling decision of the translation mapping.
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"

#include "cts/algebra/operator/GroupBy.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionSettings.hpp"

namespace norda::codegen {

bool useSpoolingOperators() { return useSpoolingOperators(Session::tryGetCurrent()); }

bool useSpoolingOperators(const Session* session) { return session ? session->getUseSpoolingOperators() : defaultUseSpoolingOperators(); }

bool defaultUseSpoolingOperators() { return spoolingOperatorsByDefault(); }

GroupBySpooling spoolingOfGroupBy(const algebra::GroupBy& op, bool requireParallel, bool readMoreThanOnce) {
   const algebra::AggregationLogic& logic = op.getAggregation();
   if (!useSpoolingOperators() || !op.getInput() || (requireParallel && !logic.canBeParallel())) return GroupBySpooling::InMemory;
   bool hasKeys = false, extendsInPlace = false;
   for (const auto& entry : logic.getEntries()) {
      if (entry.key.operation.function == algebra::AggregateOperation::Function::UserDefined) return GroupBySpooling::InMemory;
      if (entry.key.operation.function == algebra::AggregateOperation::Function::Keep) hasKeys = true;
      if (entry.key.operation.function == algebra::AggregateOperation::Function::ArrayAgg) extendsInPlace = true;
   }
   if (logic.getBehavior() == algebra::AggregationLogic::Behavior::Regular)
      // Each reading merges the spilled records of a group anew, into the accumulator of its first record: an
      // array_agg accumulator that the first reading extended in place would be extended again.
      return readMoreThanOnce && extendsInPlace ? GroupBySpooling::InMemory : GroupBySpooling::Hash;
   return hasKeys ? GroupBySpooling::InMemory : GroupBySpooling::Static;
}

}
