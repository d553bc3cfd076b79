// Recording, rating and the greedy choice of the common subexpressions of one operator's expressions.
#include "cts/codegen/querycompilation/CommonExpressionCache.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <deque>

namespace norda::codegen {

// While this is off, registerExpression records nothing, so the selection stays empty and no
// expression is an extraction candidate.
Setting<bool> optimizeCommonSubexpressionExtraction(SettingOptions::Mutable, "optimize_common_subexpression_extraction",
                                                    "Extract common subexpressions into functions?", true);
Setting<bool> logCommonSubexpressionExtraction(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
                                               "log_common_subexpression_extraction", "Log common expression extraction?", false);
Setting<double> minCommonSubexpressionComplexity(SettingOptions::Mutable, "min_common_subexpression_complexity",
                                                 "Minimum complexity for redundant expression to be factored out by common subexpression extraction",
                                                 15.0);
// Held as a floating-point setting but compared as a whole count: 2.9 acts like 2, and anything
// below 1 becomes 0, which every recorded expression meets.
Setting<double> minCommonSubexpressionRedundancy(SettingOptions::Mutable, "min_common_subexpression_redundancy",
                                                 "Minimum redundancy for common subexpression extraction", 2.0);
// Reaching this cost alone gets an expression recorded and counted, so containsReusedSubexpression
// can see it; extraction still needs the complexity threshold.
Setting<double> minCommonSubexpressionCost(SettingOptions(), "min_common_subexpression_cost",
                                           "Minimum expression cost for redundant expressions to be marked", 56.0);

namespace {

// A tree this large is worth a function even when it occurs once.
constexpr double alwaysExtractedComplexity = 500.0;

// The redundancy as a count: truncated, and nothing below 0.
uint32_t redundancyCount(double redundancy) {
   // Written as a negated comparison so that NaN also ends up as 0.
   if (!(redundancy > 0)) return 0;
   // Converting a double beyond the range of uint32_t is undefined behavior, so large values and
   // infinity are clamped before the cast.
   if (redundancy >= 4294967295.0) return UINT32_MAX;
   return static_cast<uint32_t>(redundancy);
}

}

// Must agree with ExpressionComparator: expressions that compare equal need equal hashes, or the
// maps would miss them. The keys are plain pointers, so the expressions must outlive the cache.
uint64_t ExpressionHasher::operator()(const algebra::Expression* expression) const { return analysis->hash(*expression); }

bool ExpressionComparator::operator()(const algebra::Expression* a, const algebra::Expression* b) const {
   // The same object needs no structural comparison.
   return a == b || analysis->equals(*a, *b);
}

// The thresholds are read once, so a later change of these settings does not affect this cache.
// Both function maps share the hasher and comparator of the subexpressions, so an equal expression
// from another place in the plan finds the same entry.
CommonExpressionCache::CommonExpressionCache(algebra::CachingExpressionAnalysisContext& analysis, OwnComplexity ownComplexity)
   : analysis(analysis), ownComplexity(std::move(ownComplexity)), minComplexity(minCommonSubexpressionComplexity.get()),
     minRedundancy(redundancyCount(minCommonSubexpressionRedundancy.get())), minCost(minCommonSubexpressionCost.get()),
     subexpressions(0, ExpressionHasher{&analysis}, ExpressionComparator{&analysis}),
     generatedFunctions{GeneratedFunctions(0, ExpressionHasher{&analysis}, ExpressionComparator{&analysis}),
                        GeneratedFunctions(0, ExpressionHasher{&analysis}, ExpressionComparator{&analysis})} {}

// For expressions that must already be recorded; use findSubexpression where absence is normal.
// The reference survives later insertions, as unordered_map does not move its elements.
CommonExpressionCache::SubexpressionInfo& CommonExpressionCache::infoOf(const algebra::Expression& expression) {
   auto found = subexpressions.find(&expression);
   if (found == subexpressions.end()) RuntimeException::throwAssertionFailed("a common subexpression is not recorded");
   return found->second;
}

const CommonExpressionCache::SubexpressionInfo* CommonExpressionCache::findSubexpression(const algebra::Expression& expression) const {
   auto found = subexpressions.find(&expression);
   return found == subexpressions.end() ? nullptr : &found->second;
}

bool CommonExpressionCache::containsReusedSubexpression(const algebra::Expression& expression) const {
   bool found = false;
   expression.enumerate([&](const algebra::Expression& visited) {
      // SkipInputs only prunes below the visited node, and siblings are still visited. Without
      // this check a later sibling would overwrite found with false.
      if (found) return EnumerationMode::SkipInputs;
      const SubexpressionInfo* info = findSubexpression(visited);
      found = info && info->occurrences >= 2;
      return found ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   });
   return found;
}

void CommonExpressionCache::registerExpression(const algebra::Expression& expression) {
   if (!optimizeCommonSubexpressionExtraction.get()) return;
   auto found = subexpressions.find(&expression);
   if (found != subexpressions.end()) {
      // Only the count of the expression itself grows. Its inputs catch up in
      // addToSubexpressionOccurrences if the expression turns out not to be extracted.
      ++found->second.occurrences;
      return;
   }
   registerSubexpressionsAndEstimateComplexity(expression, nullptr);
}

// Returns the complexity of the whole tree, recorded or not. The inputs are handled first, so they
// precede the containing expression in recordOrder.
double CommonExpressionCache::registerSubexpressionsAndEstimateComplexity(const algebra::Expression& expression,
                                                                          const algebra::Expression* containing) {
   TranslationMapping::checkStackDepth();
   auto found = subexpressions.find(&expression);
   if (found != subexpressions.end()) {
      SubexpressionInfo& info = found->second;
      ++info.occurrences;
      if (containing) {
         // The same containing expression arrives twice when it uses this input twice, as in x *
         // x; it is listed once while the occurrences still rise to 2.
         ExpressionComparator equal{&analysis};
         if (std::none_of(info.containingExpressions.begin(), info.containingExpressions.end(),
                          [&](const algebra::Expression* member) { return equal(member, containing); }))
            info.containingExpressions.push_back(containing);
      }
      // The full complexity is returned for a repeated input too: a node of own complexity 1 with
      // the same input of 20 on both sides sums to 41.
      return info.complexity;
   }
   double sum = ownComplexity(expression);
   expression.enumerateInputs([&](const algebra::Expression& input) { sum += registerSubexpressionsAndEstimateComplexity(input, &expression); });
   const double cost = algebra::estimateExpressionCost(expression);
   // Either threshold suffices for a record. With the defaults, complexity 8 and cost 60 is
   // recorded, while complexity 8 and cost 10 is not and merely adds 8 to the containing sum.
   if (sum < minComplexity && cost < minCost) return sum;
   SubexpressionInfo info;
   info.complexity = sum;
   info.cost = cost;
   info.occurrences = 1;
   if (containing) info.containingExpressions.push_back(containing);
   subexpressions.emplace(&expression, std::move(info));
   recordOrder.push_back(&expression);
   return sum;
}

bool CommonExpressionCache::meetsExtractionThresholds(const SubexpressionInfo& info, bool onlyIfMarked) const {
   if (info.extracted) return true;
   if (onlyIfMarked) return false;
   // The first test ignores the number of occurrences; the second needs both thresholds.
   return info.complexity >= alwaysExtractedComplexity || (info.occurrences >= minRedundancy && info.complexity >= minComplexity);
}

bool CommonExpressionCache::isExtractionCandidate(const algebra::Expression& expression, bool onlyIfMarked) const {
   const SubexpressionInfo* info = findSubexpression(expression);
   // The minimum complexity applies even to chosen expressions and very large trees: with a
   // minimum of 600, a tree of 550 is no candidate.
   if (!info || info->complexity < minComplexity) return false;
   return meetsExtractionThresholds(*info, onlyIfMarked);
}

// For an expression that gets no function: its code is repeated at each occurrence and so are its
// inputs, but registration counted them only for the first one. With 3 occurrences, an input
// counted once rises by 2 to 3.
void CommonExpressionCache::addToSubexpressionOccurrences(const algebra::Expression& expression) {
   const uint32_t occurrences = infoOf(expression).occurrences;
   if (occurrences == 1) return;
   expression.enumerateInputs([&](const algebra::Expression& input) {
      auto found = subexpressions.find(&input);
      if (found != subexpressions.end()) found->second.occurrences += occurrences - 1;
   });
}

void CommonExpressionCache::invalidateContainingExpressions(const algebra::Expression& expression) {
   TranslationMapping::checkStackDepth();
   // Nothing is recorded meanwhile, so the entries stay where they are.
   for (const algebra::Expression* member : infoOf(expression).containingExpressions) {
      SubexpressionInfo& info = infoOf(*member);
      // An entry at 0 already has its containing expressions at 0, because recomputeComplexity
      // fills the inputs along with the expression above them. Stopping here avoids walking shared
      // ancestors repeatedly.
      if (info.complexity == 0) continue;
      info.complexity = 0;
      invalidateContainingExpressions(*member);
   }
}

double CommonExpressionCache::recomputeComplexity(const algebra::Expression& expression) {
   TranslationMapping::checkStackDepth();
   auto found = subexpressions.find(&expression);
   // Inputs too small to be recorded count as a flat 1, whatever they contributed at registration.
   if (found == subexpressions.end()) return 1.0;
   // An input that qualifies for a function costs its caller one call. An expression of own
   // complexity 2 over a chosen input of 20 and an unrecorded one falls to 2 + 1 + 1 = 4, below
   // the default minimum of 15.
   if (found->second.complexity > 0) return meetsExtractionThresholds(found->second, false) ? 1.0 : found->second.complexity;
   double sum = ownComplexity(expression);
   expression.enumerateInputs([&](const algebra::Expression& input) { sum += recomputeComplexity(input); });
   infoOf(expression).complexity = sum;
   return sum;
}

// Register every expression first. The counts and complexities are changed in place, so a second
// call would pass occurrences on again.
CommonExpressionCache::ExtractionSelection CommonExpressionCache::selectExpressionsToExtract() {
   struct Candidate {
      const algebra::Expression* expression;
      double complexity;
   };
   std::deque<Candidate> candidates;
   for (const algebra::Expression* expression : recordOrder) {
      const double complexity = subexpressions.find(expression)->second.complexity;
      if (complexity >= minComplexity) candidates.push_back({expression, complexity});
   }
   // Ties keep the order of recording, so that the choice, and the code built from it, never depends on addresses.
   std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.complexity > b.complexity; });
   // Containing expressions come before their inputs, so the occurrences they pass on arrive before the inputs' test.
   for (auto it = candidates.begin(); it != candidates.end();) {
      if (isExtractionCandidate(*it->expression, false)) {
         ++it;
         continue;
      }
      addToSubexpressionOccurrences(*it->expression);
      it = candidates.erase(it);
   }
   ExtractionSelection selection;
   std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.complexity < b.complexity; });
   while (!candidates.empty()) {
      const double run = candidates.front().complexity;
      const size_t before = candidates.size();
      // Compares the current complexity, not the candidate's copy: a candidate containing one just
      // chosen has been reset to 0 and ends the run until it is recomputed below.
      while (!candidates.empty() && infoOf(*candidates.front().expression).complexity == run) {
         const algebra::Expression& chosen = *candidates.front().expression;
         infoOf(chosen).extracted = true;
         selection.inputs.insertAll(chosen.collectInputs());
         const Type& type = chosen.getType();
         if (std::find(selection.resultTypes.begin(), selection.resultTypes.end(), type) == selection.resultTypes.end())
            selection.resultTypes.push_back(type);
         invalidateContainingExpressions(chosen);
         candidates.pop_front();
      }
      // At the start of each round the copies match the records, so the front candidate is taken;
      // otherwise this loop would never end.
      if (candidates.size() == before) RuntimeException::throwAssertionFailed("the choice of common subexpressions made no progress");
      for (auto it = candidates.begin(); it != candidates.end();) {
         SubexpressionInfo& info = infoOf(*it->expression);
         if (info.complexity == 0) recomputeComplexity(*it->expression);
         // Checked separately from the reset above, since the recursion for an earlier candidate
         // may already have recomputed this one.
         if (info.complexity != it->complexity) {
            if (!meetsExtractionThresholds(info, false)) {
               it = candidates.erase(it);
               continue;
            }
            it->complexity = info.complexity;
         }
         ++it;
      }
      // Reduced complexities can move a candidate ahead of others, and the next run must again
      // start at the smallest.
      std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.complexity < b.complexity; });
   }
   return selection;
}

std::optional<CommonExpressionCache::GeneratedFunction> CommonExpressionCache::findGeneratedFunction(const algebra::Expression& expression,
                                                                                                   bool temporaryMemory) const {
   const auto& functions = generatedFunctions[temporaryMemory];
   auto found = functions.find(&expression);
   if (found == functions.end()) return std::nullopt;
   return found->second;
}

void CommonExpressionCache::addGeneratedFunction(const algebra::Expression& expression, bool temporaryMemory, GeneratedFunction function) {
   // A function added for an equal expression replaces the earlier one, while the map keeps the
   // first expression's pointer as its key.
   generatedFunctions[temporaryMemory].insert_or_assign(&expression, function);
}

}
