// AND/OR trees as flat lists of clauses: flattening, extraction of common terms, value-list rewriting,
// combination of substring tests and rebuilding with constant simplification.
#pragma once

#include <memory>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {

class Expression;

extern Setting<bool> useContainsAny; // use_containsany

class NormalForm {
   public:
   using Terms = std::vector<std::unique_ptr<Expression>>;
   using Clause = Terms;

   // Disjunctive: an "or" of clauses, each the "and" of its terms; conjunctive the other way round.
   // nullAsFalse says that the whole expression only serves as a condition. The terms are moved in.
   NormalForm(bool disjunctive, Terms&& terms, bool nullAsFalse);

   bool isDisjunctive() const { return disjunctive; }
   std::vector<Clause>& getClauses() { return clauses; }

   // A call of the inner junction becomes one clause of its arguments; one of the outer junction
   // adds its arguments one by one; anything else becomes a clause of its own.
   void add(std::unique_ptr<Expression>&& term);
   void addAll(Terms&& terms);
   // The one expression of the form; the clauses are left empty.
   std::unique_ptr<Expression> toExpression();
   // Moves the terms that every clause holds out of the clauses, switching the kind of the form:
   // (a AND b) OR (a AND c) becomes a AND (b OR c). Returns whether there were any.
   bool factorOut();
   // Replaces the groups of clauses that test one input against constants by table lookups or
   // simpler tests, and removes the clauses left empty.
   void rewriteValueLists();
   // Merges the clauses that are single substring tests of one value with a literal pattern
   // under one collation into the first of them, a ContainsAny that tests all the patterns; the
   // order of the other clauses changes. Nothing while use_containsany is off.
   void combineContainsTests();

   private:
   uint32_t outerFunction() const;
   uint32_t innerFunction() const;
   // Merges the single term of the source clause into that of the target clause, which becomes a
   // ContainsAny, and removes the source clause by exchanging it with the last one.
   void mergeContainsClause(size_t target, size_t source);

   bool disjunctive;
   std::vector<Clause> clauses;
   bool nullAsFalse;
};

// One expression for the junction of the terms: constants equal to the identity vanish, one equal to
// the absorbing value decides, NULL constants collapse into one at the end; no term gives the identity,
// one term itself, more an "or" or "and" call. The terms are consumed.
std::unique_ptr<Expression> makeJunction(bool isOr, NormalForm::Terms&& terms, bool nullAsFalse);

}
