// The hoisting analysis of CASE expressions: per branch the set of expressions it evaluates unconditionally, and the
// largest members common to all of them.
#include "cts/codegen/querycompilation/CaseHoisting.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/conditional/CaseContainsAny.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <deque>
#include <unordered_map>
#include <utility>

namespace norda::codegen {

using algebra::Expression;
using Kind = algebra::ExpressionKind;

namespace {

bool isJunction(const Expression& expression) {
   if (expression.getKind() != Kind::BuiltinFunction) return false;
   uint32_t function = static_cast<const algebra::BuiltinExpression&>(expression).getFunctionId();
   return function == functionnumbers::And || function == functionnumbers::Or;
}

bool isCase(const Expression& expression) { return expression.getKind() == Kind::Case || expression.getKind() == Kind::SimpleCase; }

// The branches of a CASE: the WHEN results in order, then the ELSE, null when there is none.
std::vector<const Expression*> branchesOf(const Expression& expression) {
   std::vector<const Expression*> branches;
   if (expression.getKind() == Kind::SimpleCase) {
      const auto& node = static_cast<const algebra::CaseExpression::SimpleCase&>(expression);
      for (const auto& branch : node.getCases()) branches.push_back(branch.result.get());
      branches.push_back(node.getElseResult());
   } else {
      const auto& node = static_cast<const algebra::CaseExpression::SearchedCase&>(expression);
      for (const auto& branch : node.getCases()) branches.push_back(branch.result.get());
      branches.push_back(node.getElseResult());
   }
   return branches;
}

// Whether choosing the branch evaluates anything that may raise: the operand and WHEN values, or the conditions.
bool choiceCanThrow(const Expression& expression) {
   if (expression.getKind() == Kind::SimpleCase) {
      const auto& node = static_cast<const algebra::CaseExpression::SimpleCase&>(expression);
      if (node.getValue().canThrow()) return true;
      for (const auto& branch : node.getCases())
         for (const auto& value : branch.values)
            if (value->canThrow()) return true;
      return false;
   }
   const auto& node = static_cast<const algebra::CaseExpression::SearchedCase&>(expression);
   for (const auto& branch : node.getCases())
      if (branch.condition->canThrow()) return true;
   return false;
}

// Expressions by structural equality, iterated in insertion order so that the code emitted from them does not
// depend on addresses.
class ExpressionSet {
   public:
   explicit ExpressionSet(algebra::ExpressionAnalysisContext& analysis) : analysis(&analysis) {}

   bool contains(const Expression& expression) const {
      auto [from, to] = index.equal_range(analysis->hash(expression));
      for (auto it = from; it != to; ++it)
         if (analysis->equals(*members[it->second], expression)) return true;
      return false;
   }
   void insert(const Expression& expression) {
      if (contains(expression)) return;
      index.emplace(analysis->hash(expression), members.size());
      members.push_back(&expression);
   }
   const std::vector<const Expression*>& getMembers() const { return members; }

   private:
   algebra::ExpressionAnalysisContext* analysis;
   std::vector<const Expression*> members;
   std::unordered_multimap<uint64_t, size_t> index;
};

}

void visitUnconditionalParts(const Expression& expression, const std::function<bool(const Expression&)>& onCase,
                             const std::function<bool(const Expression&)>& onExpression) {
   // Deeply nested expressions end in the stack-overflow error rather than a crash.
   TranslationMapping::checkStackDepth();
   switch (expression.getKind()) {
      case Kind::Coalesce: {
         if (onExpression(expression)) return;
         const auto& arguments = static_cast<const algebra::CaseExpression::Coalesce&>(expression).getArguments();
         if (!arguments.empty()) visitUnconditionalParts(*arguments.front(), onCase, onExpression);
         return;
      }
      case Kind::Case: {
         if (onCase(expression)) return;
         const auto& cases = static_cast<const algebra::CaseExpression::SearchedCase&>(expression).getCases();
         if (!cases.empty()) visitUnconditionalParts(*cases.front().condition, onCase, onExpression);
         return;
      }
      case Kind::SimpleCase: {
         if (onCase(expression)) return;
         const auto& node = static_cast<const algebra::CaseExpression::SimpleCase&>(expression);
         visitUnconditionalParts(node.getValue(), onCase, onExpression);
         if (!node.getCases().empty() && !node.getCases().front().values.empty())
            visitUnconditionalParts(*node.getCases().front().values.front(), onCase, onExpression);
         return;
      }
      case Kind::CachingExpression:
         // The cached expression runs only where the cache misses.
         onExpression(expression);
         return;
      case Kind::CaseContainsAny: {
         if (onExpression(expression)) return;
         visitUnconditionalParts(static_cast<const algebra::CaseExpression::CaseContainsAny&>(expression).getValue(), onCase, onExpression);
         return;
      }
      default: break;
   }
   if (onExpression(expression)) return;
   if (isJunction(expression)) {
      // The operands after the first run only when the ones before did not decide.
      const auto& arguments = static_cast<const algebra::BuiltinExpression&>(expression).getArguments();
      if (!arguments.empty()) visitUnconditionalParts(*arguments.front(), onCase, onExpression);
      return;
   }
   expression.enumerateInputs([&](const Expression& input) { visitUnconditionalParts(input, onCase, onExpression); });
}

const std::vector<const Expression*>& CaseHoisting::getHoistedExpressions(const Expression& caseExpression) {
   auto found = hoisted.find(&caseExpression);
   if (found != hoisted.end()) return found->second;
   std::vector<const Expression*> list;
   if (isCase(caseExpression) && !caseExpression.isVolatile()) list = findHoisted(caseExpression);
   return hoisted.insert_or_assign(&caseExpression, std::move(list)).first->second;
}

std::vector<const Expression*> CaseHoisting::findHoisted(const Expression& caseExpression) {
   // Nested CASE expressions recurse through here.
   TranslationMapping::checkStackDepth();
   std::vector<const Expression*> branches = branchesOf(caseExpression);
   for (const Expression* branch : branches)
      if (!branch || branch->getKind() == Kind::Const || branch->getKind() == Kind::IURef) return {};
   const bool onlySafe = choiceCanThrow(caseExpression);
   const size_t last = branches.size() - 1;
   std::vector<ExpressionSet> evaluated(branches.size(), ExpressionSet(analysis));
   // Nested CASE expressions with the branch that evaluates them, whose own hoisted expressions count for it.
   std::deque<std::pair<const Expression*, size_t>> nested;
   ExpressionSet result(analysis);
   auto hoists = [&](const Expression& candidate, size_t branch) {
      if (candidate.getKind() == Kind::Const || candidate.getKind() == Kind::IURef || candidate.isConstant()) return false;
      if (onlySafe && candidate.canThrow()) return false;
      for (size_t other = 0; other < branches.size(); ++other)
         if (other != branch && !evaluated[other].contains(candidate)) return false;
      result.insert(candidate);
      return true;
   };
   // What the branch evaluates; where tested, the common expressions found end the descent.
   auto collect = [&](const Expression& root, size_t branch, bool test, const Expression* skipped) {
      visitUnconditionalParts(
         root,
         [&](const Expression& inner) {
            if (&inner == skipped) return true;
            if (test && hoists(inner, branch)) return true;
            evaluated[branch].insert(inner);
            nested.emplace_back(&inner, branch);
            return false;
         },
         [&](const Expression& inner) {
            if (test && hoists(inner, branch)) return true;
            evaluated[branch].insert(inner);
            return false;
         });
   };
   // The last branch tests against all the others, each complete by then.
   for (size_t branch = 0; branch < branches.size(); ++branch) collect(*branches[branch], branch, branch == last, nullptr);
   while (!nested.empty()) {
      auto [inner, branch] = nested.front();
      nested.pop_front();
      if (result.contains(*inner)) continue;
      // Copied: the recursion may grow the map.
      std::vector<const Expression*> innerHoisted = getHoistedExpressions(*inner);
      for (const Expression* expression : innerHoisted) collect(*expression, branch, true, inner);
   }
   return result.getMembers();
}

}
