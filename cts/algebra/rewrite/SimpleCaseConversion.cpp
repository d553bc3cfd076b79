// Turning a searched CASE whose conditions are all equality tests of one operand into the simple CASE over that operand.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"

#include <algorithm>
#include <deque>

namespace norda::algebra {

namespace {

using Slot = std::unique_ptr<Expression>*;

// One branch: the slots of its equality tests, later of its WHEN values, and of its result.
struct TentativeCase {
   std::vector<Slot> leaves;
   Slot result;
};

// The one collation all tests must share; none (null) is a collation of its own.
struct CollationRecord {
   bool recorded = false;
   const Collator* collation = nullptr;

   bool agrees(const Collator* other) {
      if (!recorded) {
         recorded = true;
         collation = other;
         return true;
      }
      return collation == other;
   }
};

bool same(const Expression& a, const Expression& b) { return Expression::analyzeWithoutCache(a, b); }

bool isEqualityComparison(const Expression& e) { return e.getKind() == ExpressionKind::Comparison && static_cast<const Comparison&>(e).getMode() == Comparison::Mode::Equal; }

// An array that can raise is computed whole, which the branches of a simple CASE, tried one after the other, are not.
bool isInList(const Expression& e) {
   if (e.getKind() != ExpressionKind::Quantor) return false;
   const auto& quantified = static_cast<const QuantifiedExpression&>(e);
   return quantified.getMode() == QuantifiedExpression::Mode::EqualSome && (quantified.getForm() == QuantifiedExpression::Form::ValueList || !e.canThrow());
}

// A lookup of one key; its "is" columns must hold no NULL, which would match a NULL key that a
// simple CASE never matches.
bool isKeyLookup(const Expression& e) {
   if (e.getKind() != ExpressionKind::Lookup) return false;
   auto& lookup = static_cast<const ConstTableLookup&>(e);
   if (lookup.getInputs().size() != 1) return false;
   bool equality = lookup.getModes().empty() || lookup.getModes()[0];
   return equality || std::none_of(lookup.getValues().begin(), lookup.getValues().end(), [](const SqlValue& value) { return value.isNull(); });
}

Slot keySlot(Expression& lookup) { return &static_cast<ConstTableLookup&>(lookup).getInputs()[0]; }

// The owning slots of a comparison's operands.
Slot leftSlot(Expression& comparison) { return &static_cast<Comparison&>(comparison).getLeftSlot(); }
Slot rightSlot(Expression& comparison) { return &static_cast<Comparison&>(comparison).getRightSlot(); }

bool decompose(Slot condition, std::vector<Slot>& leaves, CollationRecord& record) {
   Expression& e = **condition;
   if (e.getKind() == ExpressionKind::BuiltinFunction && static_cast<BuiltinExpression&>(e).isCallOf(FunctionDescriptor::orFunction)) {
      for (auto& argument : static_cast<BuiltinExpression&>(e).getArguments())
         if (!decompose(&argument, leaves, record)) return false;
      return true;
   }
   if (isInList(e)) {
      if (!record.agrees(static_cast<QuantifiedExpression&>(e).getCollation())) return false;
   } else if (isKeyLookup(e)) {
      for (const Collator* collation : static_cast<ConstTableLookup&>(e).getCollates())
         if (!record.agrees(collation)) return false;
   } else if (isEqualityComparison(e)) {
      if (!record.agrees(static_cast<Comparison&>(e).getCollation())) return false;
   } else {
      return false;
   }
   leaves.push_back(condition);
   return true;
}

bool buildTentativeCases(CaseExpression::SearchedCase& node, std::vector<TentativeCase>& cases, CollationRecord& record) {
   for (auto& branch : node.getCases()) {
      TentativeCase tentative{{}, &branch.result};
      if (!decompose(&branch.condition, tentative.leaves, record)) return false;
      cases.push_back(std::move(tentative));
   }
   return true;
}

// The slot of the operand all tests share, judged from the first test and decided by the later ones.
Slot chooseOperand(const std::vector<TentativeCase>& cases) {
   Expression& first = **cases.front().leaves.front();
   if (first.getKind() == ExpressionKind::Quantor) return &static_cast<QuantifiedExpression&>(first).getValue();
   if (first.getKind() == ExpressionKind::Lookup) return keySlot(first);
   Slot left = leftSlot(first), right = rightSlot(first);
   for (const TentativeCase& c : cases) {
      for (Slot leaf : c.leaves) {
         if (leaf == cases.front().leaves.front()) continue;
         Expression& w = **leaf;
         if (w.getKind() == ExpressionKind::Quantor) return &static_cast<QuantifiedExpression&>(w).getValue();
         if (w.getKind() == ExpressionKind::Lookup) return keySlot(w);
         Expression &wl = **leftSlot(w), &wr = **rightSlot(w);
         bool a = same(wl, **left), b = same(wr, **right);
         if (a != b) return a ? left : right;
         if (a) continue;
         bool a2 = same(wr, **left), b2 = same(wl, **right);
         if (a2 != b2) return a2 ? left : right;
         if (!a2) return nullptr;
      }
   }
   return left;
}

// Replaces each leaf by the slots of its WHEN values, keeping the constants made from lookups;
// false when a test does not test the operand.
bool collectWhenValues(std::vector<TentativeCase>& cases, const Expression& operand, std::deque<std::unique_ptr<Expression>>& constants) {
   for (TentativeCase& c : cases) {
      std::vector<Slot> values;
      for (Slot leaf : c.leaves) {
         Expression& test = **leaf;
         if (test.getKind() == ExpressionKind::Quantor) {
            auto& list = static_cast<QuantifiedExpression&>(test);
            if (list.getValue().get() != &operand && !same(*list.getValue(), operand)) return false;
            for (auto& element : list.getSet()) values.push_back(&element);
         } else if (test.getKind() == ExpressionKind::Lookup) {
            Slot key = keySlot(test);
            if (key->get() != &operand && !same(**key, operand)) return false;
            for (const SqlValue& value : static_cast<ConstTableLookup&>(test).getValues()) values.push_back(&constants.emplace_back(Const::create(value, false)));
         } else if (Slot left = leftSlot(test), right = rightSlot(test); right->get() == &operand) {
            // The test that supplied the operand: its other side is the WHEN value, even where
            // both sides are equal (x = x), else the operand's own slot would be taken twice.
            values.push_back(left);
         } else if (left->get() == &operand || same(**left, operand)) {
            values.push_back(right);
         } else if (same(**right, operand)) {
            values.push_back(left);
         } else {
            return false;
         }
      }
      c.leaves = std::move(values);
   }
   return true;
}

}

std::unique_ptr<Expression> convertToSimpleCase(CaseExpression::SearchedCase& node) {
   std::vector<TentativeCase> cases;
   CollationRecord record;
   if (!buildTentativeCases(node, cases, record)) return nullptr;
   Slot operand = chooseOperand(cases);
   std::deque<std::unique_ptr<Expression>> constants;
   if (!operand || !collectWhenValues(cases, **operand, constants)) return nullptr;
   std::unique_ptr<Expression> value = std::move(*operand);
   std::vector<CaseExpression::SimpleCase::Case> branches;
   for (TentativeCase& c : cases) {
      CaseExpression::SimpleCase::Case branch;
      for (Slot when : c.leaves) branch.values.push_back(std::move(*when));
      branch.result = std::move(*c.result);
      branches.push_back(std::move(branch));
   }
   return std::make_unique<CaseExpression::SimpleCase>(std::move(value), std::move(branches), std::move(node.getElseResult()), record.collation);
}

}
