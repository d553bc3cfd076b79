// The subexpressions that every branch of a CASE evaluates, so that they are evaluated once before the CASE chooses
// its branch and the branches reuse their values.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

namespace norda::algebra {
class Expression;
class ExpressionAnalysisContext;
}

namespace norda::codegen {

// Visits the part of the expression that is evaluated whenever the expression is: the later arguments of COALESCE,
// AND and OR, the branches and later tests of a CASE, the entries of a CASE over contains tests and the expression
// behind a result cache are evaluated on some paths only and are not visited. A visitor answering true stops the
// descent below the visited expression.
void visitUnconditionalParts(const algebra::Expression& expression, const std::function<bool(const algebra::Expression&)>& onCase,
                             const std::function<bool(const algebra::Expression&)>& onExpression);

class CaseHoisting {
   public:
   explicit CaseHoisting(algebra::ExpressionAnalysisContext& analysis) : analysis(analysis) {}
   CaseHoisting(const CaseHoisting&) = delete;
   CaseHoisting& operator=(const CaseHoisting&) = delete;

   // For a simple or searched CASE: the largest subexpressions, neither constants nor column references, that
   // each of its branches (the ELSE included; none without ELSE) evaluates unconditionally, directly or because a
   // nested CASE there hoists them; in the order found. Where the choice of the branch can raise an error, only
   // expressions that cannot raise are hoisted, so that errors come in the order the query asks for. Empty for any
   // other expression and for a volatile CASE. Found on the first request for this very expression object.
   const std::vector<const algebra::Expression*>& getHoistedExpressions(const algebra::Expression& caseExpression);

   private:
   std::vector<const algebra::Expression*> findHoisted(const algebra::Expression& caseExpression);

   algebra::ExpressionAnalysisContext& analysis;
   std::unordered_map<const algebra::Expression*, std::vector<const algebra::Expression*>> hoisted;
};

}
