// The comparison predicate of two operands under an optional collation.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Predicate.hpp"

namespace norda {
struct Collator;
template <class T>
class Setting;
}

namespace norda::algebra {

// While on, comparisons of EXTRACT(YEAR ...) with a constant year become ranges of the operand.
extern Setting<bool> optimizeExtractYear; // optimize_extract_year

class Comparison final : public Expression, public virtual Predicate {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // "is" and "is not" are the null-safe forms.
   enum class Mode : uint8_t { Equal = 0, NotEqual, Is, IsNot, Less, LessOrEqual, Greater, GreaterOrEqual };

   // The reading constructor.
   Comparison();
   Comparison(std::unique_ptr<Expression> left, std::unique_ptr<Expression> right, Mode mode, const Collator* collation);

   Mode getMode() const { return mode; }
   // The comparison in another mode, typed for it.
   void setMode(Mode value) {
      mode = value;
      updateType();
   }
   Expression& getLeft() const { return *left; }
   Expression& getRight() const { return *right; }
   std::unique_ptr<Expression>& getLeftSlot() { return left; }
   std::unique_ptr<Expression>& getRightSlot() { return right; }
   const Collator* getCollation() const { return collation; }
   // Whether operands found equal are one value in every respect, so that one may stand for the other: not under a
   // collation that does not compare bytes, nor for doubles (-0 = 0) and intervals (1 mon = 30 days), whose equal
   // values print differently.
   bool equalOperandsAreInterchangeable() const;

   bool isConstant() const override { return left->isConstant() && right->isConstant(); }
   std::unique_ptr<Expression> clone() const override;
   // "mode", "left", "right"; a "collate" other than null is refused, since no collation is available yet.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Folds constants, settles self-comparisons, puts a constant operand on the right and, in the
   // pass PredicatePushdown, adjusts it to the other operand's type.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   // The share of rows for which the comparison holds, from the operands' distributions; computed once.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   // True when either operand's values are a key.
   bool isKeyPredicate() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Comparison; }
   void enumerateInputs(const SlotCallback& callback) override;
   bool canThrow() const override { return left->canThrow() || right->canThrow(); }
   bool isVolatile() const override { return left->isVolatile() || right->isVolatile(); }
   // ">" and ">=" compare with the operands swapped.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   // a > b hashes and compares like b < a; the symmetric modes ignore operand order.
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;
   // The negated mode, operands and type unchanged.
   void negate() override;

   private:
   // Bool, nullable unless null-safe or both operands are NOT NULL.
   void updateType();
   // A comparison of the year of X with a constant year as a range of X: X >= January 1 of the
   // year and below January 1 of the next one. False when it does not apply; else slot is replaced.
   bool rewriteExtractYear(std::unique_ptr<Expression>& slot, bool asPredicate);
   // Converts a constant right operand of another type to the left operand's type, settling the
   // comparison where the constant lies beyond the type or between its values. May replace slot.
   void adjustConstantOperand(std::unique_ptr<Expression>& slot, bool asPredicate);

   std::unique_ptr<Expression> left;
   std::unique_ptr<Expression> right;
   Mode mode = Mode::Equal;
   const Collator* collation = nullptr;
};

}
