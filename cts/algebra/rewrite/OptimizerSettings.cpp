// The optimizer driver's settings and the statistics of one optimizer step.
#include "cts/algebra/rewrite/OptimizerSettings.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

// Defines three boolean settings, the two logging ones off by default and deduplication on, and
// tallies what a plan contains. One walk over the plan fills two maps keyed by numeric kind code,
// and the writers later turn those codes into names as JSON. Collecting does not consult the
// settings, so the caller decides when to pay for the walk.
Setting<bool> logOptimizerSteps(SettingOptions::Public | SettingOptions::Mutable, "log_optimizersteps",
                                "Log the intermediate query plan between the optimizer steps?", false);
Setting<bool> logOptimizerStatistics(SettingOptions::Public | SettingOptions::Mutable, "log_optimizer_statistics",
                                     "Log statistics for the individual optimizer steps?", false);
Setting<bool> deduplicateQueryFragments(SettingOptions::Public | SettingOptions::Mutable, "deduplicate_query_fragments",
                                        "Enable deduplication of subqueries within a query?", true);

namespace algebra {

namespace {
// The name function must belong to the enum the codes were cast from: both kinds arrive as plain
// unsigned, so the compiler would not notice a swap.
void writeCounts(JSONWriter& writer, const std::map<unsigned, uint64_t>& counts, const char* (*nameOf)(unsigned)) {
   auto state = writer.beginObject(JSONWriter::Style::SingleLine);
   for (auto [code, count] : counts) {
      writer.objectEntry(nameOf(code));
      writer.uintValue(count);
   }
   writer.endObject(state);
}
}

StepStatistics StepStatistics::collect(Operator& plan) {
   StepStatistics statistics;
   enumerateOnceImpl(plan, [&](Operator& op) {
      // A kind seen first starts from zero, so three operators of one kind end at 3, while an
      // absent kind gets no entry and is not written.
      ++statistics.operators[static_cast<unsigned>(op.getKind())];
      op.enumerateExpressions(std::function<void(Expression&, const std::function<double()>&)>(
         [&](Expression& expression, const std::function<double()>&) { ++statistics.expressions[static_cast<unsigned>(expression.getKind())]; }));
      return EnumerationMode::Continue;
   });
   return statistics;
}

void StepStatistics::writeOperators(JSONWriter& writer) const { writeCounts(writer, operators, &getOperatorKindName); }

void StepStatistics::writeExpressions(JSONWriter& writer) const { writeCounts(writer, expressions, &getExpressionKindName); }

}
}
