// The junction normal form of AND/OR trees: building, rebuilding with three-valued constant simplification, and factoring.
#include "cts/algebra/rewrite/NormalForm.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"

#include <algorithm>
#include <unordered_set>

namespace norda::algebra {

namespace {

// The call of the function, or null.
BuiltinExpression* asCallOf(Expression& expression, uint32_t functionId) {
   if (expression.getKind() != ExpressionKind::BuiltinFunction) return nullptr;
   auto& call = static_cast<BuiltinExpression&>(expression);
   return call.isCallOf(functionId) ? &call : nullptr;
}

}

NormalForm::NormalForm(bool disjunctive, Terms&& terms, bool nullAsFalse) : disjunctive(disjunctive), nullAsFalse(nullAsFalse) { addAll(std::move(terms)); }

uint32_t NormalForm::outerFunction() const { return disjunctive ? FunctionDescriptor::orFunction : FunctionDescriptor::andFunction; }

uint32_t NormalForm::innerFunction() const { return disjunctive ? FunctionDescriptor::andFunction : FunctionDescriptor::orFunction; }

void NormalForm::add(std::unique_ptr<Expression>&& term) {
   if (BuiltinExpression* inner = asCallOf(*term, innerFunction())) {
      clauses.push_back(std::move(inner->getArguments()));
      term.reset();
      return;
   }
   if (BuiltinExpression* outer = asCallOf(*term, outerFunction())) {
      // The arguments are moved to a local first, because resetting the term destroys the call
      // that owned them.
      Terms arguments = std::move(outer->getArguments());
      term.reset();
      addAll(std::move(arguments));
      return;
   }
   clauses.emplace_back();
   clauses.back().push_back(std::move(term));
}

void NormalForm::addAll(Terms&& terms) {
   for (auto& term : terms) add(std::move(term));
   // The elements were moved from and are null by now, so the caller gets back an empty list.
   terms.clear();
}

std::unique_ptr<Expression> NormalForm::toExpression() {
   Terms junctions;
   // Only the outermost junction receives nullAsFalse; the inner ones keep NULL and FALSE apart. A
   // clause without terms becomes the identity of its junction, TRUE in a disjunctive form.
   for (auto& clause : clauses) junctions.push_back(makeJunction(!disjunctive, std::move(clause), false));
   clauses.clear();
   return makeJunction(disjunctive, std::move(junctions), nullAsFalse);
}

bool NormalForm::factorOut() {
   if (clauses.size() < 2) return false;
   std::vector<std::vector<uint64_t>> hashes(clauses.size());
   for (size_t c = 0; c < clauses.size(); ++c)
      for (auto& term : clauses[c]) hashes[c].push_back(Expression::hashWithoutCache(*term));
   // Only hashes found in every clause stay candidates, which spares most terms the comparison
   // below; a shared hash alone does not prove that two terms match.
   std::unordered_set<uint64_t> candidates(hashes[0].begin(), hashes[0].end());
   for (size_t c = 1; c < clauses.size(); ++c) {
      std::unordered_set<uint64_t> present(hashes[c].begin(), hashes[c].end());
      std::erase_if(candidates, [&](uint64_t hash) { return !present.count(hash); });
   }
   // Fills the gap with the last term, so the order within a clause changes. Terms and hashes must
   // move together, as they are matched by index.
   auto removeAt = [&](size_t c, size_t i) {
      clauses[c][i] = std::move(clauses[c].back());
      clauses[c].pop_back();
      hashes[c][i] = hashes[c].back();
      hashes[c].pop_back();
   };
   Terms common;
   for (size_t i = 0; i < clauses[0].size();) {
      if (!candidates.count(hashes[0][i])) {
         ++i;
         continue;
      }
      std::vector<size_t> matches;
      for (size_t c = 1; c < clauses.size(); ++c) {
         size_t match = 0;
         while (match < clauses[c].size() && !(hashes[c][match] == hashes[0][i] && Expression::analyzeWithoutCache(*clauses[0][i], *clauses[c][match]))) ++match;
         if (match == clauses[c].size()) break;
         matches.push_back(match);
      }
      // With three clauses a term needs two matches. The check also handles repeated terms: in (a
      // AND a) OR (a AND b) the second a is still a candidate but finds no partner any more and
      // stays.
      if (matches.size() + 1 != clauses.size()) {
         ++i;
         continue;
      }
      // One copy is kept and the matching ones are destroyed. The index stays, because removeAt
      // has put an unchecked term in this place.
      common.push_back(std::move(clauses[0][i]));
      removeAt(0, i);
      for (size_t c = 1; c < clauses.size(); ++c) removeAt(c, matches[c - 1]);
   }
   if (common.empty()) return false;
   // A clause that consisted of common terms only makes the remainder redundant: (a AND b) OR a is
   // just a.
   bool someClauseEmpty = std::any_of(clauses.begin(), clauses.end(), [](const Clause& clause) { return clause.empty(); });
   // Must run before the kind is switched, since toExpression reads it. Afterwards a remainder
   // such as b OR c is a call of the new inner function, and add turns it into one clause.
   std::unique_ptr<Expression> remainder = someClauseEmpty ? nullptr : toExpression();
   clauses.clear();
   disjunctive = !disjunctive;
   addAll(std::move(common));
   if (remainder) add(std::move(remainder));
   return true;
}

std::unique_ptr<Expression> makeJunction(bool isOr, NormalForm::Terms&& terms, bool nullAsFalse) {
   // Truth codes: 0 TRUE, 1 FALSE, 2 NULL.
   const int identity = isOr ? 1 : 0;
   bool nullSeen = false, absorbed = false;
   NormalForm::Terms kept;
   for (auto& term : terms) {
      if (term->getKind() == ExpressionKind::Const) {
         int code = static_cast<const Const&>(*term).getValue().truthCode(nullAsFalse);
         if (code == identity) continue;
         if (code == 2) {
            nullSeen = true;
            continue;
         }
         absorbed = true;
      }
      kept.push_back(std::move(term));
   }
   terms.clear();
   // Decided before NULL is looked at, as TRUE OR NULL is TRUE and FALSE AND NULL is FALSE.
   if (absorbed) return Const::createBool(isOr);
   // NULL cannot be dropped like the identity: x OR NULL is NULL, not FALSE, when x is FALSE.
   // Added before the size checks, a lone NULL is returned as it is.
   if (nullSeen) kept.push_back(Const::createNullBool());
   if (kept.empty()) return Const::createBool(!isOr);
   if (kept.size() == 1) return std::move(kept.front());
   return std::make_unique<BuiltinExpression>(std::move(kept), isOr ? FunctionDescriptor::orFunction : FunctionDescriptor::andFunction, nullptr);
}

}
