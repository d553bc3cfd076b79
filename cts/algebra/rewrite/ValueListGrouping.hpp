// Recognising clauses that test one input against constants, and grouping them by input and collation.
#pragma once

#include "cts/algebra/IntervalTable.hpp"
#include "cts/algebra/rewrite/NormalForm.hpp"

#include <unordered_map>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class Expression;

// A clause that holds exactly inside (or, negated, outside) the interval between two constant bounds.
// The slots point into the clause, which keeps owning the expressions.
struct IntervalTest {
   struct End {
      std::unique_ptr<Expression>* input = nullptr;
      std::unique_ptr<Expression>* bound = nullptr;
      bool inclusive = false;
   };

   bool found = false;
   bool negated = false;
   End lower;
   End upper;
   const Collator* collate = nullptr;

   // The bounds evaluated at compile time; the values may be NULL.
   IntervalTable::Interval evaluateBounds() const;
};

// A "between" call with non-NULL constant bounds of the input's type.
IntervalTest recognizeBetween(std::unique_ptr<Expression>& term);
// x > a and x < b (or the same joined by "or", which holds outside) under one collation.
IntervalTest recognizeComparisonPair(std::unique_ptr<Expression>& first, std::unique_ptr<Expression>& second, bool isOr);
// Two terms as a pair, one as a between or as "not" of a between or of a pair.
IntervalTest recognizeIntervalTest(NormalForm::Clause& terms, bool isOr);

// The clauses of one input and collation, in clause order.
struct ValueListGroup {
   std::vector<size_t> clauses;
   Type inputType;
   const Expression* input = nullptr;
   const Collator* collate = nullptr;

   // The expressions that replace the group's clauses, which are left empty.
   NormalForm::Terms buildReplacement(NormalForm& form) const;
   // The set of values for which the clauses hold, or for which they fail.
   NormalForm::Terms buildDisjunctive(NormalForm& form) const;
   NormalForm::Terms buildConjunctive(NormalForm& form) const;
};

class ValueListGrouping {
   public:
   explicit ValueListGrouping(NormalForm& form);

   void addClause(size_t index, NormalForm::Clause& clause, bool disjunctive);
   // In the order of their first clauses.
   std::vector<ValueListGroup>& getGroups() { return groups; }

   private:
   struct Key {
      const Expression* input;
      const Collator* collate;
   };
   struct KeyHash {
      size_t operator()(const Key& key) const;
   };
   struct KeyEqual {
      bool operator()(const Key& a, const Key& b) const;
   };

   std::unordered_map<Key, size_t, KeyHash, KeyEqual> groupOfKey;
   std::vector<ValueListGroup> groups;
};

}
