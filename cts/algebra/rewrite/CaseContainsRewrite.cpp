// Rewriting searched CASEs whose conditions test one value for literal substrings into CaseContainsAny nodes,
// one or a cascade of them as the setting case_contains_optimization_mode allows.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/conditional/CaseContainsAny.hpp"
#include "cts/algebra/ContainsAny.hpp"
#include "cts/algebra/rewrite/CaseContainsOptimizationMode.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <optional>

namespace norda::algebra {

// The default, Hoist, takes the same path as Single in the rewrite below, because only Cascade is
// tested for there. The value is read anew on each rewrite attempt.
Setting<CaseContainsOptimizationMode> caseContainsOptimizationMode(
   SettingOptions::Public | SettingOptions::Mutable, "case_contains_optimization_mode",
   "How to optimize contains expressions in CASE expressions. (0: no optimization, 1: CaseContainsAny, 2: cascade of CaseContainsAny, 3: hoist contains expressions)",
   CaseContainsOptimizationMode::Hoist, std::make_unique<CaseContainsOptimizationModeSettingInterpreter>());

// Parsing is left to the unsigned char interpreter, whose message and critical flag are passed on
// when it rejects the text.
SettingInterpretationResult<CaseContainsOptimizationMode> CaseContainsOptimizationModeSettingInterpreter::interpret(const char* text) const {
   SettingInterpretationResult<unsigned char> number = SettingInterpreter<unsigned char>().interpret(text);
   if (!number.isSuccess()) return {std::move(number.message), number.critical};
   constexpr unsigned maximum = static_cast<unsigned>(CaseContainsOptimizationMode::Hoist);
   // The check comes before the cast, so that 4, which parses as a number, is refused and only
   // declared enumerators are returned.
   if (number.value > maximum)
      return {LocalizedString("norda/cts/algebra/expression/CaseExpression", "Value {0} out of bounds. Maximum supported value for setting is {1}",
                              static_cast<unsigned>(number.value), maximum),
              false};
   return static_cast<CaseContainsOptimizationMode>(number.value);
}

std::string CaseContainsOptimizationModeSettingInterpreter::toString(const CaseContainsOptimizationMode& value) const {
   return std::to_string(static_cast<unsigned>(value));
}

std::string CaseContainsOptimizationModeSettingInterpreter::toJSON(const CaseContainsOptimizationMode& value) const { return JSONWriter::quote(toString(value)); }

namespace {

// A condition that tests one value for literal substrings: the value, the collation and the groups it contributes.
struct SubstringTest {
   // Borrowed from the condition's tree, so it is valid only while that condition keeps its value.
   const Expression* value;
   const Collator* collation;
   TermGroups terms;
};

const BuiltinExpression* asContainsCall(const Expression& e) {
   if (e.getKind() != ExpressionKind::BuiltinFunction) return nullptr;
   auto& call = static_cast<const BuiltinExpression&>(e);
   return call.isCallOf(FunctionDescriptor::contains) ? &call : nullptr;
}

// Wider than asSubstringTest: it also accepts a contains call with a computed pattern or a
// volatile value.
bool isSubstringCondition(const Expression& e) { return asContainsCall(e) || e.getKind() == ExpressionKind::ContainsAny; }

// A contains call with a constant pattern, or a ContainsAny, on a value that is not volatile; a
// NULL pattern never matches and contributes no group.
std::optional<SubstringTest> asSubstringTest(Expression& condition) {
   if (condition.getKind() == ExpressionKind::ContainsAny) {
      auto& any = static_cast<const ContainsAny&>(condition);
      if (any.getValue().isVolatile()) return std::nullopt;
      return SubstringTest{&any.getValue(), any.getCollation(), any.getTerms()};
   }
   const BuiltinExpression* call = asContainsCall(condition);
   if (!call) return std::nullopt;
   auto& arguments = call->getArguments();
   // The rewritten node holds the tested value once for a whole run, whereas the CASE names it in
   // each condition; a volatile value could differ between those evaluations.
   if (!arguments[1]->isConstant() || arguments[0]->isVolatile()) return std::nullopt;
   SqlValue pattern;
   try {
      pattern = arguments[1]->evaluate();
   } catch (const RuntimeException&) {
      // A pattern that fails to evaluate leaves its condition as it is, so no error is raised
      // here.
      return std::nullopt;
   }
   SubstringTest test{arguments[0].get(), call->getCollation(), {}};
   if (!pattern.isNull()) test.terms.push_back({pattern.getPayload()});
   return test;
}

// Consecutive cases: a run of substring tests of one value under one collation, or of other conditions.
struct RewriteInfo {
   uint32_t first;
   uint32_t count;
   // Null marks a run of other conditions, which no substring test can join.
   const Expression* value;
   const Collator* collation;
};

}

// Works in two phases. The first loop only reads the conditions and groups them into runs, so
// every return of false leaves the CASE intact. The second moves the cases out and builds the
// replacement from the end.
bool CaseExpression::SearchedCase::tryRewriteToCaseContainsAny(OptimizerPass, std::unique_ptr<Expression>& slot, bool asPredicate) {
   CaseContainsOptimizationMode mode = caseContainsOptimizationMode.get();
   if (mode == CaseContainsOptimizationMode::None || cases.size() < 2) return false;
   bool cascade = mode == CaseContainsOptimizationMode::Cascade;
   std::vector<RewriteInfo> runs;
   // Indexed like cases; the entry stays empty for a NULL pattern and for conditions that are not
   // usable substring tests.
   std::vector<TermGroups> terms(cases.size());
   bool longRun = false;
   for (uint32_t i = 0; i < cases.size(); ++i) {
      Expression& condition = *cases[i].condition;
      if (std::optional<SubstringTest> test = asSubstringTest(condition)) {
         RewriteInfo& last = runs.empty() ? runs.emplace_back() : runs.back();
         bool joins = i > 0 && last.value && last.collation == test->collation && Expression::analyzeWithoutCache(*last.value, *test->value);
         if (i == 0)
            last = {i, 0, test->value, test->collation};
         else if (!joins) {
            // A second run of tests would need another node, which only the cascade permits.
            if (!cascade) return false;
            runs.push_back({i, 0, test->value, test->collation});
         }
         terms[i] = std::move(test->terms);
         // Runs of tests start with a count of 0 and are counted here. It goes through runs.back()
         // because the push_back above may have invalidated the reference last.
         longRun |= ++runs.back().count >= 2;
      } else if (isSubstringCondition(condition)) {
         // Accepted in every mode. Ordinary conditions that follow extend this run, since its
         // value is null.
         runs.push_back({i, 1, nullptr, nullptr});
      } else if (i == 0) {
         runs.push_back({0, 1, nullptr, nullptr});
      } else if (!runs.back().value) {
         ++runs.back().count;
      } else {
         if (!cascade) return false;
         runs.push_back({i, 1, nullptr, nullptr});
      }
   }
   // Last exit before anything is moved: without a run of at least two tests there is nothing to
   // gather in one node.
   if (!longRun) return false;

   // From the last run back to the first, each run's node takes the one built so far as its ELSE.
   std::unique_ptr<Expression> tail = std::move(elseResult);
   // Holds the cases that stay ordinary, last one first, across neighbouring runs; flushing
   // restores their order and wraps them in a single CASE.
   std::vector<SearchedCase::Case> pending;
   auto flushPending = [&] {
      if (pending.empty()) return;
      std::reverse(pending.begin(), pending.end());
      tail = std::make_unique<SearchedCase>(std::move(pending), std::move(tail));
      pending.clear();
   };
   // In a cascade, tests of x for 'a' and 'b', then y > 1, then a test of z give runs of 2, 1 and
   // 1 cases. The last two runs collect in pending and become one CASE with the original ELSE;
   // that CASE becomes the ELSE of the node for x.
   for (size_t r = runs.size(); r-- > 0;) {
      const RewriteInfo& run = runs[r];
      if (run.value && run.count >= 2) {
         flushPending();
         std::vector<CaseContainsAny::Case> branches;
         for (uint32_t i = run.first; i < run.first + run.count; ++i) branches.push_back({std::move(terms[i]), std::move(cases[i].result)});
         // The run's value is taken from its first condition; the equal values in the others are
         // dropped with their conditions.
         Expression& first = *cases[run.first].condition;
         std::unique_ptr<Expression> value = first.getKind() == ExpressionKind::ContainsAny ? static_cast<ContainsAny&>(first).takeValue()
                                                                                            : std::move(static_cast<BuiltinExpression&>(first).getArguments()[0]);
         tail = std::make_unique<CaseContainsAny>(std::move(value), std::move(branches), std::move(tail), run.collation);
         foldIfConstant(tail, asPredicate);
         continue;
      }
      for (uint32_t i = run.first + run.count; i-- > run.first;) pending.push_back({std::move(cases[i].condition), std::move(cases[i].result)});
   }
   // Cases ahead of the first long run are still pending here.
   flushPending();
   // Comes last because replacing the slot may destroy this CASE; no member is used afterwards.
   slot = std::move(tail);
   return true;
}

}
