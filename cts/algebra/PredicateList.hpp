// Building and splitting conjunctions and disjunctions, a pool of copies of one expression, and combining selectivities.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace norda::algebra {

class Expression;

using PredicateList = std::vector<std::unique_ptr<Expression>>;

// target becomes the call of the function over target and addition; a call of the same function
// on either side contributes its arguments instead (one level).
void combinePredicates(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition, uint32_t functionId);
void andPredicates(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition);
void orPredicates(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition);
// Moves the conjuncts to the end of the list; constant TRUE conjuncts stay behind.
void splitConjunction(std::unique_ptr<Expression>& predicate, PredicateList& list);
PredicateList getConjuncts(std::unique_ptr<Expression>& predicate);
// Whether the expression is the Boolean constant TRUE.
bool isConstantTrue(const std::unique_ptr<Expression>& expression);
bool isConstantTrue(const Expression& expression);
// TRUE for no predicate, the predicate itself for one, else an "and" over the list.
std::unique_ptr<Expression> makeConjunction(PredicateList& list);

// Copies of one expression, handed out one by one.
class ExpressionPool {
   public:
   void add(std::unique_ptr<Expression>&& expression) { expressions.push_back(std::move(expression)); }
   // With cloneLast and one expression left, a clone of it; else the last one. The pool must
   // not be empty.
   std::unique_ptr<Expression> take(bool cloneLast);
   bool empty() const { return expressions.empty(); }

   private:
   std::vector<std::unique_ptr<Expression>> expressions;
};

// Exponential backoff: sorted ascending, the i-th selectivity counts with weight 2^-i.
double combineSelectivities(std::vector<double>& selectivities);

}
