// Simple and searched CASE: evaluation, pruning and merging of branches, estimates, JSON form, hashing and equality.
#include "cts/algebra/conditional/CaseBranches.hpp"

#include "cts/algebra/CollationMember.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/ObjectArrayMember.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace norda::algebra {

Setting<bool> useNewCaseEstimates(0, "use_new_case_estimates", "Use the new additive combined domain for estimating the distinct values returned by a CASE statement?",
                                  true);

namespace {

const bool registered = [] {
   PlanReader::registerExpression(ExpressionKind::SimpleCase,
                                  [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<CaseExpression::SimpleCase>(); });
   PlanReader::registerExpression(ExpressionKind::Case, [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<CaseExpression::SearchedCase>(); });
   return true;
}();

[[noreturn]] void failEmpty() { throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "at least one branch expected")); }

void requireExpression(const std::unique_ptr<Expression>& e) {
   if (!e) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
}

// Structural equality of results; a volatile result is equal to nothing, since each evaluation may differ.
bool sameResult(const Expression& a, const Expression& b) { return !a.isVolatile() && Expression::analyzeWithoutCache(a, b); }

// The value of a constant, or nothing when it cannot be computed now; an error is then left for
// the run time, where it is raised only if the value is needed.
std::optional<SqlValue> evaluateIfPossible(const Expression& e) {
   try {
      return e.evaluate();
   } catch (const RuntimeException&) {
      return std::nullopt;
   }
}

std::unique_ptr<Expression> nullOrElse(std::unique_ptr<Expression>& elseResult, Type type) {
   if (elseResult) return std::move(elseResult);
   return Const::createNull(type);
}

}

std::shared_ptr<const ValueDistribution> CaseExpression::distinctResults(const std::vector<const Expression*>& results, const Expression* elseResult) {
   std::vector<double> counts;
   for (const Expression* result : results) counts.push_back(result->getValueDistribution()->getDistinctCount());
   bool additive = useNewCaseEstimates.get();
   if (elseResult)
      counts.push_back(elseResult->getValueDistribution()->getDistinctCount());
   else if (additive)
      counts.push_back(1.0); // the implicit ELSE NULL
   double combined = additive ? ValueDistribution::combineDistinctCountsAdditive(std::move(counts)) : ValueDistribution::combineDistinctCounts(std::move(counts), true);
   return std::make_shared<ValueDistribution::DistinctCount>(std::max(1.0, combined));
}

// SimpleCase

CaseExpression::SimpleCase::SimpleCase() : CaseExpression(Type()) {}

CaseExpression::SimpleCase::SimpleCase(std::unique_ptr<Expression> value, std::vector<Case>&& cases, std::unique_ptr<Expression> elseResult,
                                       const Collator* collation)
   : CaseExpression(Type()), value(std::move(value)), cases(std::move(cases)), elseResult(std::move(elseResult)), collation(collation) {
   if (this->cases.empty()) failEmpty();
   type = this->cases.front().result->getType();
}

bool CaseExpression::SimpleCase::isConstant() const {
   if (!value->isConstant() || (elseResult && !elseResult->isConstant())) return false;
   return std::all_of(cases.begin(), cases.end(), [](const Case& c) {
      return c.result->isConstant() && std::all_of(c.values.begin(), c.values.end(), [](auto& v) { return v->isConstant(); });
   });
}

std::unique_ptr<Expression> CaseExpression::SimpleCase::clone() const {
   std::vector<Case> copies;
   for (const Case& c : cases) copies.push_back({cloneAll(c.values), c.result->clone()});
   return std::make_unique<SimpleCase>(value->clone(), std::move(copies), elseResult ? elseResult->clone() : nullptr, collation);
}

void CaseExpression::SimpleCase::read(json::IO& io) {
   elseResult.reset();
   collation = nullptr;
   cases.clear();
   io.field("value", value, json::Required);
   requireExpression(value);
   readObjectArray(io, "cases", cases, [](json::IO& io, Case& c) {
      io.field("cases", c.values, json::Required);
      io.field("value", c.result, json::Required);
      requireExpression(c.result);
      for (auto& v : c.values) requireExpression(v);
   });
   io.field("else", elseResult, json::Optional);
   collation = readCollation(io, false);
   if (cases.empty()) failEmpty();
   type = cases.front().result->getType();
}

void CaseExpression::SimpleCase::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("value", value);
   writeObjectArray(io, "cases", cases, [](json::IO& io, const Case& c) {
      io.field("cases", c.values);
      io.field("value", c.result);
   });
   if (elseResult) io.field("else", elseResult);
   writeCollationIfSet(io, collation);
   io.getWriter().endObject(state);
}

void CaseExpression::SimpleCase::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   value->optimize(pass, value, false, inlineable);
   for (Case& c : cases) {
      for (auto& v : c.values) v->optimize(pass, v, false, inlineable);
      c.result->optimize(pass, c.result, asPredicate, inlineable);
   }
   if (elseResult) elseResult->optimize(pass, elseResult, asPredicate, inlineable);
   if (value->getKind() == ExpressionKind::Error) {
      slot = std::make_unique<ErrorExpression>(type, static_cast<const ErrorExpression&>(*value).getException());
      return;
   }
   if (pass != OptimizerPass::Unnesting) return;
   pruneValues();
   mergeBranches();
   distribution.reset();
   getValueDistribution();
   if (cases.empty()) slot = nullOrElse(elseResult, type);
}

void CaseExpression::SimpleCase::pruneValues() {
   if (isNullConstant(*value)) {
      cases.clear();
      return;
   }
   // The constant WHEN values kept so far, compared as IS NOT DISTINCT FROM under the collation.
   auto hashOf = [&](const SqlValue& v) { return v.hash(collation); };
   auto same = [&](const SqlValue& a, const SqlValue& b) { return a.isNotDistinctFrom(b, collation).isTrue(); };
   std::unordered_set<SqlValue, decltype(hashOf), decltype(same)> seen(8, hashOf, same);
   bool valueNullable = value->getType().isNullable();
   std::optional<SqlValue> constantValue;
   if (value->isConstant()) constantValue = evaluateIfPossible(*value);
   std::vector<Case> kept;
   bool decided = false;
   for (Case& c : cases) {
      if (decided) break;
      Case rebuilt{{}, std::move(c.result)};
      for (auto& when : c.values) {
         if (when->getKind() == ExpressionKind::Error) {
            elseResult = std::make_unique<ErrorExpression>(type, static_cast<const ErrorExpression&>(*when).getException());
            decided = true;
            break;
         }
         if (!valueNullable && !when->getType().isNullable() && !value->isVolatile() && Expression::analyzeWithoutCache(*value, *when)) {
            elseResult = std::move(rebuilt.result);
            rebuilt.values.clear();
            decided = true;
            break;
         }
         std::optional<SqlValue> constant;
         if (when->isConstant()) constant = evaluateIfPossible(*when);
         if (constant && constantValue) {
            if (constantValue->equal(*constant, collation).isTrue()) {
               elseResult = std::move(rebuilt.result);
               rebuilt.values.clear();
               decided = true;
               break;
            }
            continue;
         }
         if (constant) {
            if (constant->isNull()) continue;
            bool fresh = true;
            try {
               fresh = seen.insert(*constant).second;
            } catch (const RuntimeException& e) {
               // A collation the compile-time functions cannot hash: the value simply stays.
               if (!isCompileTimeLimitation(e.state)) throw;
            }
            if (!fresh) continue;
         }
         rebuilt.values.push_back(std::move(when));
      }
      if (!rebuilt.values.empty()) kept.push_back(std::move(rebuilt));
   }
   cases = std::move(kept);
}

void CaseExpression::SimpleCase::mergeBranches() {
   std::vector<Case> merged;
   for (Case& c : cases) {
      if (!merged.empty() && sameResult(*merged.back().result, *c.result)) {
         // Values move up only as far as the first one that can raise, which keeps the order of errors.
         auto firstThrowing = std::find_if(c.values.begin(), c.values.end(), [](auto& v) { return v->canThrow(); });
         for (auto it = c.values.begin(); it != firstThrowing; ++it) merged.back().values.push_back(std::move(*it));
         c.values.erase(c.values.begin(), firstThrowing);
         if (c.values.empty()) continue;
      }
      merged.push_back(std::move(c));
   }
   // The last branch gives what ELSE gives; it goes unless a test it drops could raise.
   if (elseResult && !merged.empty() && sameResult(*merged.back().result, *elseResult) &&
      std::none_of(merged.back().values.begin(), merged.back().values.end(), [](auto& v) { return v->canThrow(); }) &&
      (merged.size() > 1 || !value->canThrow()))
      merged.pop_back();
   cases = std::move(merged);
}

std::shared_ptr<const ValueDistribution> CaseExpression::SimpleCase::getValueDistribution() const {
   if (!distribution) {
      std::vector<const Expression*> results;
      for (const Case& c : cases) results.push_back(c.result.get());
      distribution = distinctResults(results, elseResult.get());
   }
   return distribution;
}

void CaseExpression::SimpleCase::enumerateInputs(const SlotCallback& callback) {
   callback(value);
   for (Case& c : cases) {
      for (auto& v : c.values) callback(v);
      callback(c.result);
   }
   if (elseResult) callback(elseResult);
}


SqlValue CaseExpression::SimpleCase::evaluate(const IUBindings* bindings) const {
   SqlValue tested = value->evaluate(bindings);
   for (const Case& c : cases)
      for (auto& when : c.values)
         if (tested.equal(when->evaluate(bindings), collation).isTrue()) return relabel(c.result->evaluate(bindings), type);
   if (elseResult) return relabel(elseResult->evaluate(bindings), type);
   return SqlValue::makeDefault(type);
}

uint64_t CaseExpression::SimpleCase::hash(ExpressionAnalysisContext& context) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::SimpleCase)};
   enumerateInputs(std::function<void(const Expression&)>([&](const Expression& e) { words.push_back(context.hash(e)); }));
   return hashWords(words.data(), words.data() + words.size());
}

bool CaseExpression::SimpleCase::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::SimpleCase) return false;
   auto& node = static_cast<const SimpleCase&>(other);
   if (node.cases.size() != cases.size() || !node.elseResult != !elseResult || node.collation != collation) return false;
   if (!context.equals(*value, *node.value)) return false;
   for (size_t i = 0; i < cases.size(); ++i) {
      const Case &mine = cases[i], &theirs = node.cases[i];
      if (mine.values.size() != theirs.values.size()) return false;
      for (size_t j = 0; j < mine.values.size(); ++j)
         if (!context.equals(*mine.values[j], *theirs.values[j])) return false;
      if (!context.equals(*mine.result, *theirs.result)) return false;
   }
   return Expression::analyzeOptionalChild(elseResult.get(), node.elseResult.get(), context);
}

// SearchedCase

CaseExpression::SearchedCase::SearchedCase() : CaseExpression(Type()) {}

CaseExpression::SearchedCase::SearchedCase(std::vector<Case>&& cases, std::unique_ptr<Expression> elseResult)
   : CaseExpression(Type()), cases(std::move(cases)), elseResult(std::move(elseResult)) {
   if (this->cases.empty()) failEmpty();
   type = this->cases.front().result->getType();
}

bool CaseExpression::SearchedCase::isConstant() const {
   if (elseResult && !elseResult->isConstant()) return false;
   return std::all_of(cases.begin(), cases.end(), [](const Case& c) { return c.condition->isConstant() && c.result->isConstant(); });
}

std::unique_ptr<Expression> CaseExpression::SearchedCase::clone() const {
   std::vector<Case> copies;
   for (const Case& c : cases) copies.push_back({c.condition->clone(), c.result->clone()});
   return std::make_unique<SearchedCase>(std::move(copies), elseResult ? elseResult->clone() : nullptr);
}

void CaseExpression::SearchedCase::read(json::IO& io) {
   elseResult.reset();
   cases.clear();
   readObjectArray(io, "cases", cases, [](json::IO& io, Case& c) {
      io.field("case", c.condition, json::Required);
      io.field("value", c.result, json::Required);
      requireExpression(c.condition);
      requireExpression(c.result);
   });
   io.field("else", elseResult, json::Optional);
   if (cases.empty()) failEmpty();
   type = cases.front().result->getType();
}

void CaseExpression::SearchedCase::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   writeObjectArray(io, "cases", cases, [](json::IO& io, const Case& c) {
      io.field("case", c.condition);
      io.field("value", c.result);
   });
   if (elseResult) io.field("else", elseResult);
   io.getWriter().endObject(state);
}

void CaseExpression::SearchedCase::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   for (Case& c : cases) c.result->optimize(pass, c.result, asPredicate, inlineable);
   if (elseResult) elseResult->optimize(pass, elseResult, asPredicate, inlineable);
   if (pass == OptimizerPass::Unnesting) mergeBranches();
   // A condition is optimised as a value: a NULL among its conjuncts leaves the others to be computed (their errors
   // surface), where as a query's own condition it would decide the AND at once.
   for (Case& c : cases) c.condition->optimize(pass, c.condition, false, inlineable);
   if (pass != OptimizerPass::Unnesting) {
      if (pass == OptimizerPass::ChoosePhysical) tryRewriteToCaseContainsAny(pass, slot, asPredicate);
      return;
   }
   pruneBranches();
   distribution.reset();
   getValueDistribution();
   if (cases.empty()) {
      slot = nullOrElse(elseResult, type);
      return;
   }
   if (auto simple = convertToSimpleCase(*this)) slot = std::move(simple);
}

void CaseExpression::SearchedCase::mergeBranches() {
   std::vector<Case> merged;
   for (Case& c : cases) {
      if (!merged.empty() && !c.condition->canThrow() && sameResult(*merged.back().result, *c.result)) {
         orPredicates(merged.back().condition, std::move(c.condition));
         continue;
      }
      merged.push_back(std::move(c));
   }
   // The last branch gives what ELSE gives; it goes unless its condition could raise.
   if (elseResult && !merged.empty() && sameResult(*merged.back().result, *elseResult) && !merged.back().condition->canThrow()) merged.pop_back();
   cases = std::move(merged);
}

void CaseExpression::SearchedCase::pruneBranches() {
   std::vector<Case> kept;
   for (Case& c : cases) {
      if (c.condition->getKind() == ExpressionKind::Error) {
         elseResult = std::make_unique<ErrorExpression>(type, static_cast<const ErrorExpression&>(*c.condition).getException());
         break;
      }
      if (c.condition->isConstant()) {
         std::optional<SqlValue> truth = evaluateIfPossible(*c.condition);
         if (truth) {
            if (truth->isTrue()) {
               elseResult = std::move(c.result);
               break;
            }
            continue;
         }
      }
      kept.push_back(std::move(c));
   }
   cases = std::move(kept);
}

std::shared_ptr<const ValueDistribution> CaseExpression::SearchedCase::getValueDistribution() const {
   if (!distribution) {
      std::vector<const Expression*> results;
      for (const Case& c : cases) results.push_back(c.result.get());
      distribution = distinctResults(results, elseResult.get());
   }
   return distribution;
}

void CaseExpression::SearchedCase::enumerateInputs(const SlotCallback& callback) {
   for (Case& c : cases) {
      callback(c.condition);
      callback(c.result);
   }
   if (elseResult) callback(elseResult);
}


SqlValue CaseExpression::SearchedCase::evaluate(const IUBindings* bindings) const {
   for (const Case& c : cases)
      if (c.condition->evaluate(bindings).isTrue()) return relabel(c.result->evaluate(bindings), type);
   if (elseResult) return relabel(elseResult->evaluate(bindings), type);
   return SqlValue::makeDefault(type);
}

uint64_t CaseExpression::SearchedCase::hash(ExpressionAnalysisContext& context) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::Case)};
   enumerateInputs(std::function<void(const Expression&)>([&](const Expression& e) { words.push_back(context.hash(e)); }));
   return hashWords(words.data(), words.data() + words.size());
}

bool CaseExpression::SearchedCase::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::Case) return false;
   auto& node = static_cast<const SearchedCase&>(other);
   if (node.cases.size() != cases.size() || !node.elseResult != !elseResult) return false;
   for (size_t i = 0; i < cases.size(); ++i)
      if (!context.equals(*cases[i].condition, *node.cases[i].condition) || !context.equals(*cases[i].result, *node.cases[i].result)) return false;
   return Expression::analyzeOptionalChild(elseResult.get(), node.elseResult.get(), context);
}

}
