// Where the plan gets inter-row result caches: the cost model of one cache, the search for candidates in an
// expression tree, and the plan-wide choice within the memory budget, with the caches' sizes and the log of it.
#include "cts/algebra/CachingExpression.hpp"

#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/ExpressionLog.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/cost/MemoryAccessCosts.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/GlobalMemoryLimit.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace norda::algebra {

// The setting is a share, not a byte count: at 0.01 and with 64 GiB to go by, the caches of one
// plan may together take about 0.64 GiB.
Setting<double> expressionResultCacheMemoryFactor(SettingOptions::Mutable, "expression_result_cache_memory_factor",
                                                  "This settings determines the maximum relative memory consumption relative to norda's memory budget",
                                                  0.01);
Setting<unsigned> expressionResultCacheMaxStringSize(SettingOptions(), "expression_result_cache_max_string_size",
                                                     "The inter row result cache caches strings that are shorter or equal to this threshold.", 512);
Setting<bool> logExpressionResultCacheOpportunities(SettingOptions::Public | SettingOptions::Mutable, "log_expression_result_cache_opportunities",
                                                    "Log all caching opportunities and whether they have been chosen.", false);

namespace {

using Opportunity = CachingExpression::Opportunity;
using Opportunities = CachingExpression::Opportunities;

// Caches are doubled no further than this; the translator bounds the slots far below anyway.
constexpr uint32_t largestFactor = uint32_t{1} << 30;

// A double count as an unsigned 64-bit integer, truncated and saturated.
uint64_t toCount(double value) {
   // Written as a negation so that NaN also ends up as 0.
   if (!(value > 0)) return 0;
   // As a double the literal is 2^64, and converting a value that large to uint64_t would be
   // undefined.
   if (value >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
   return static_cast<uint64_t>(value);
}

// expression_result_cache_memory_factor of the global memory limit or of the machine's memory, whichever is less.
double memoryBudget() {
   // The machine's memory does not change while the server runs; reading it costs a file read.
   static const double machine = static_cast<double>(defaultMaximumMemory());
   double limit = machine;
   if (ServerInfrastructure* globals = ServerInfrastructure::get()) {
      // 0 is no limit.
      if (uint64_t global = globals->getRootMemoryTracker().limit.load()) limit = static_cast<double>(global);
   }
   return expressionResultCacheMemoryFactor.get() * std::min(limit, machine);
}

// The bytes one value of the type takes in an entry, and as charged against the budget.
double entryBytes(const Type& type) { return type.isDynamicString() ? 16.0 : type.getNordaBinarySize(); }
// At the default threshold of 512 a dynamic string is charged 512 / 4 + 16 = 144 bytes, while
// entryBytes counts 16 for it. The two sums are kept apart because one goes against the budget and
// the other into the memory access costs.
double chargedBytes(const Type& type) {
   return type.isDynamicString() ? static_cast<double>(CachingExpression::maxCachedStringSize() / 4 + 16) : type.getNordaBinarySize();
}

// Disabled candidates are skipped because they exist only for the log; without an enabled one the
// result is 0.
double greatestDistinctKeys(const Opportunities& list) {
   double greatest = 0;
   for (const Opportunity& opportunity : list)
      if (opportunity.enabled) greatest = std::max(greatest, opportunity.estimatedDistinctKeys);
   return greatest;
}

bool anyEnabled(const Opportunities& list) {
   return std::any_of(list.begin(), list.end(), [](const Opportunity& opportunity) { return opportunity.enabled; });
}

void appendAll(Opportunities& out, const Opportunities& list) { out.insert(out.end(), list.begin(), list.end()); }

// Puts back -1, the mark for no stored cost. Otherwise the costs that costsWithCaches plants in
// the nodes would leak into later estimates of the same tree.
void resetCosts(std::unique_ptr<Expression>& slot) {
   Expression::enumerate(slot, [](std::unique_ptr<Expression>& node) {
      node->setCachedCost(-1.0);
      return EnumerationMode::Continue;
   });
}

// A sort key that orders: the quotients of candidates without memory (kept only for the log) are not numbers.
double orderable(double key) { return std::isnan(key) ? -std::numeric_limits<double>::infinity() : key; }

// The gain of each byte the cache occupies, and the further gain per byte of doubling it.
double gainPerByte(const Opportunity& opportunity) { return orderable(opportunity.gain() / opportunity.memoryConsumption()); }
// Divides by the present memory because the injection loop charges exactly that amount for a
// doubling.
double doublingGainPerByte(const Opportunity& opportunity) {
   return orderable((opportunity.costsWithCacheAt(opportunity.cacheSizeFactor) - opportunity.costsWithCacheAt(opportunity.cacheSizeFactor * 2)) /
                    opportunity.memoryConsumption());
}

void writeLog(const Opportunities& list, double budget, double remaining) {
   logging::Log log(logging::Level::info, "expressionresultcache-opportunities");
   if (!log.active) return;
   JSONWriter& writer = log.writer();
   writer.objectEntry("availableMemory");
   writer.doubleValue(budget);
   writer.objectEntry("remainingMemory");
   writer.doubleValue(remaining);
   writer.objectEntry("opportunities");
   logging::beginArray(log);
   for (const Opportunity& opportunity : list) {
      logging::beginObject(log);
      writer.objectEntry("enabled");
      writer.boolValue(opportunity.enabled);
      writer.objectEntry("estimated-evaluation-count");
      writer.doubleValue(opportunity.estimatedEvaluationCount);
      writer.objectEntry("estimated-distinct-keys");
      writer.doubleValue(opportunity.estimatedDistinctKeys);
      writer.objectEntry("estimated-memory-consumption-bytes");
      writer.doubleValue(opportunity.memoryConsumption());
      writer.objectEntry("estimated-cache-size-bytes");
      writer.doubleValue(opportunity.cacheBytes());
      writer.objectEntry("cache-size-factor");
      writer.uintValue(opportunity.cacheSizeFactor);
      writer.objectEntry("estimated-expression-costs");
      writer.doubleValue(opportunity.estimatedExpressionCosts);
      writer.objectEntry("estimated-perf-gain-factor");
      // A factor of 4 means that an evaluation with the cache costs a quarter of one without it.
      writer.doubleValue(opportunity.estimatedExpressionCosts / opportunity.costsWithCache());
      writer.objectEntry("expression");
      log << **opportunity.expression;
      logging::endObject(log);
   }
   logging::endArray(log);
}

}

uint32_t CachingExpression::maxCachedStringSize() { return expressionResultCacheMaxStringSize.get(); }

// The slot is borrowed and has to stay in place until the cache is put into it. An entry holds the
// result and the inputs that form its key, so a string computed from one string counts 32 bytes
// and is charged 288 at the default threshold.
Opportunity::Opportunity(double evaluations, double distinctKeys, double lookupCosts, double expressionCosts, std::unique_ptr<Expression>* slot)
   : estimatedEvaluationCount(evaluations), estimatedDistinctKeys(distinctKeys), lookupCosts(lookupCosts), estimatedExpressionCosts(expressionCosts),
     expression(slot) {
   const Expression& candidate = **slot;
   cacheEntrySize = entryBytes(candidate.getType());
   memoryPerEntry = chargedBytes(candidate.getType());
   for (const IU* iu : candidate.collectInputs()) {
      cacheEntrySize += entryBytes(iu->getType());
      memoryPerEntry += chargedBytes(iu->getType());
   }
}

double Opportunity::costsWithCache() const { return costsWithCacheAt(cacheSizeFactor); }

// The expected cost of one evaluation. Computing each of the k keys once is spread over all
// evaluations, and misses add a share of c that halves with each doubling. With c = 100, k = 10
// and 1000 evaluations, the computing part is 100 * 10 / 1000 + 0.4 * 100 = 41 at factor 1 and 1 +
// 20 = 21 at factor 2. A larger factor also touches more memory, which works against it.
double Opportunity::costsWithCacheAt(uint32_t factor) const {
   const double f = factor, k = estimatedDistinctKeys, e = cacheEntrySize, c = estimatedExpressionCosts;
   const MemoryAccessCost& access = memoryAccessCosts(toCount(2 * f * k * e));
   // The division needs a positive evaluation count. The search ensures this for the candidates it
   // enables, as their key count is positive and capped by the evaluations.
   const double hit = lookupCosts + access.latency + (c * k + (k * e + f * k * e) * access.costPerByte) / estimatedEvaluationCount;
   const double missRate = 0.4 / f;
   return (1 - missRate) * hit + missRate * (hit + c);
}

void findInterRowResultCacheOpportunities(std::unique_ptr<Expression>& slot, double evaluations, Opportunities& out, double budget) {
   // Deeply nested expressions end in the stack-overflow error rather than a crash.
   RuntimeException::throwIfStackOverflowImminent(16 * 1024);
   Expression& candidate = *slot;
   const IUSet inputs = candidate.collectInputs();
   std::vector<double> counts;
   for (const IU* iu : inputs) {
      const auto& distribution = iu->getDistribution();
      counts.push_back(distribution ? distribution->getDistinctCount() : ValueDistribution::Unknown().getDistinctCount());
   }
   // There cannot be more distinct keys than evaluations: 1000 possible combinations met by 200
   // evaluations count as 200.
   const double keys = std::min(ValueDistribution::combineDistinctCounts(std::move(counts), true), evaluations);
   Opportunity own(evaluations, keys, 40.0 * inputs.size(), estimateExpressionCost(candidate), &slot);
   // With one input, a subexpression has the same key or none and less work to save, so a loss
   // here ends the search. With several inputs it goes on, because a part that reads fewer of them
   // may repeat far more often.
   if (!(keys > 0) || inputs.empty() || (inputs.size() == 1 && own.gain() < 0)) {
      if (logExpressionResultCacheOpportunities.get()) {
         own.enabled = false;
         out.push_back(own);
      }
      return;
   }
   // The candidates inside are collected apart from out, so that they can be weighed as a group
   // against one cache around the whole expression.
   Opportunities inner;
   candidate.enumerateInputs(Expression::SlotCallback([&](std::unique_ptr<Expression>& input) {
      if (input) findInterRowResultCacheOpportunities(input, evaluations, inner, budget);
   }));
   // A volatile expression may give a new result for the same inputs and cannot be cached, but
   // parts of it may still qualify. The same holds when the whole is too large for the budget or
   // does not pay off.
   if (candidate.isVolatile() || own.memoryConsumption() > budget || own.gain() < 0) {
      appendAll(out, inner);
      return;
   }
   // Rejected candidates kept for the log take no part in the choice, which must not depend on logging.
   if (!anyEnabled(inner) || greatestDistinctKeys(inner) == keys || costsWithCaches(slot, inner) >= own.costsWithCache()) {
      // One cache around the whole wins if nothing inside is enabled, if a cache inside has as
      // many keys and so would hit no more often, or if the inner caches together are no cheaper.
      // The inner candidates are then discarded, so enabled caches never nest.
      out.push_back(own);
      return;
   }
   appendAll(out, inner);
}

// Plants the cost of each enabled cache in its node and lets the ordinary estimate add up the rest
// of the tree. Costs are cleared before, so that older ones do not hide the planted ones, and
// after, so that the tree looks uncached again.
double costsWithCaches(std::unique_ptr<Expression>& slot, const Opportunities& opportunities) {
   resetCosts(slot);
   for (const Opportunity& opportunity : opportunities)
      if (opportunity.enabled) (*opportunity.expression)->setCachedCost(opportunity.costsWithCache());
   const double cost = estimateExpressionCost(*slot);
   resetCosts(slot);
   return cost;
}

void CachingExpression::injectInterRowExpressionResultCaches(std::unique_ptr<Operator>& root) {
   const double budget = memoryBudget();
   Opportunities list;
   std::unordered_set<const Operator*> visited;
   std::vector<Operator*> pending{root.get()};
   while (!pending.empty()) {
      Operator* op = pending.back();
      pending.pop_back();
      // An operator reachable by several paths is handled once; a second visit would list its
      // expressions twice and charge their memory twice.
      if (!op || !visited.insert(op).second) continue;
      op->enumerateExpressions(Operator::ExpressionSlotCallback([&](std::unique_ptr<Expression>& slot, const std::function<double()>& evaluations) {
         if (slot) findInterRowResultCacheOpportunities(slot, evaluations(), list, budget);
      }));
      // Nothing below a barrier is cached; its own expressions are.
      if (op->getKind() == OperatorKind::OptimizationBarrier) continue;
      std::vector<Operator*> inputs;
      op->enumerateInputs(Operator::SlotCallback([&](std::unique_ptr<Operator>& input) { inputs.push_back(input.get()); }));
      // Visited in input order.
      pending.insert(pending.end(), inputs.rbegin(), inputs.rend());
   }
   if (list.empty()) return;

   double remaining = budget;
   // Assumes at first that each enabled cache is built. A negative rest means that some must go,
   // otherwise the rest can be spent on larger caches.
   for (const Opportunity& opportunity : list)
      if (opportunity.enabled) remaining -= opportunity.memoryConsumption();
   auto byDescending = [&](double (*key)(const Opportunity&)) {
      std::sort(list.begin(), list.end(), [key](const Opportunity& a, const Opportunity& b) { return key(a) > key(b); });
   };
   byDescending(gainPerByte);
   if (remaining < 0) {
      remaining = budget;
      // Starts again from the full budget and takes caches by gain per byte. One that does not fit
      // is disabled, but later, smaller ones still get their chance: with a budget of 100 and
      // needs of 60, 50 and 30, the first and third are kept and 10 remains.
      for (Opportunity& opportunity : list) {
         if (!opportunity.enabled) continue;
         const double memory = opportunity.memoryConsumption();
         if (remaining > memory)
            remaining -= memory;
         else
            opportunity.enabled = false;
      }
   } else {
      // Each pass doubles a cache at most once and then sorts anew, since a doubling changes the
      // gain of the next one. The loop ends after a pass without any doubling.
      for (bool doubled = true; doubled;) {
         doubled = false;
         byDescending(doublingGainPerByte);
         for (Opportunity& opportunity : list) {
            // The sort key also looks at twice the factor, which at the cap of 2^30 is 2^31 and
            // still fits uint32_t.
            if (!opportunity.enabled || opportunity.cacheSizeFactor >= largestFactor) continue;
            const double memory = opportunity.memoryConsumption();
            if (!(remaining > memory)) continue;
            const double c = opportunity.estimatedExpressionCosts;
            // The expression cost cancels out, so a doubling must save more than 1.0 per
            // evaluation. With c = 100 and memory costs ignored, the misses cost 40, 20, 10, 5,
            // 2.5 and 1.25 for factors 1 to 32; going on to 64 would save only 0.625, so the
            // factor stays at 32.
            if (c - opportunity.costsWithCacheAt(opportunity.cacheSizeFactor * 2) > c - opportunity.costsWithCache() + 1.0) {
               remaining -= memory;
               opportunity.cacheSizeFactor *= 2;
               doubled = true;
            }
         }
      }
   }
   // Logged before the caches are injected, while the slots still hold the plain expressions, and
   // after the choice, so that the flags and factors are final.
   if (logExpressionResultCacheOpportunities.get()) writeLog(list, budget, remaining);
   for (const Opportunity& opportunity : list) {
      if (!opportunity.enabled) continue;
      std::unique_ptr<Expression>& slot = *opportunity.expression;
      const double size = opportunity.cacheSizeFactor * opportunity.estimatedDistinctKeys;
      // toCount saturates at the unsigned maximum, so a second bound is needed before the value
      // fits int64_t.
      const auto bounded = [](double value) { return static_cast<int64_t>(std::min<uint64_t>(toCount(value), std::numeric_limits<int64_t>::max())); };
      // The expression moves into the new node, which then takes over its slot, so the parent
      // reads through the cache without being changed itself.
      slot = std::make_unique<CachingExpression>(std::move(slot), bounded(size), bounded(opportunity.estimatedDistinctKeys), opportunity.costsWithCache());
   }
}

}
