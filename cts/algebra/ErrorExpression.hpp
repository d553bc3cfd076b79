// A value whose computation is known to fail: it raises its stored error only when the value is computed.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "infra/util/RuntimeException.hpp"

#include <span>

namespace norda::algebra {

class ErrorExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // The reading constructor: void type, HY000 with empty texts.
   ErrorExpression();
   ErrorExpression(Type type, const RuntimeException& exception);

   const RuntimeException& getException() const { return exception; }

   bool isConstant() const override { return true; }
   std::unique_ptr<Expression> clone() const override;
   // "type", then "exception": {"code", "message", "detail", "hint"}.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   void collectInputs(IUSet&) const override {}
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return cachedOrUnknownDistribution(); }
   ExpressionKind getKind() const override { return ExpressionKind::Error; }
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return true; }
   bool isVolatile() const override { return true; }
   // Raises a copy of the stored error.
   SqlValue evaluate(const IUBindings*) const override;
   bool isNullRejecting() const override { return false; }
   // By identity: no error node equals another.
   uint64_t hash(ExpressionAnalysisContext&) const override;
   bool equals(const Expression&, ExpressionAnalysisContext&) const override { return false; }

   private:
   RuntimeException exception;
};

// Failures that come from what compile-time evaluation lacks, not from the value: no kernel, no transaction.
bool isCompileTimeLimitation(Sqlstate state);

// Replaces a constant expression by its value (FALSE for a NULL condition under asPredicate), or by an error
// expression when evaluating it raises. An expression the compile-time kernels cannot compute is left for the run time.
// Returns whether the slot was replaced.
bool foldIfConstant(std::unique_ptr<Expression>& slot, bool asPredicate);

// Whether computing the constant parts of the expression raises, as folding them before the run does. A strict
// call with a NULL constant operand is NULL without its other operands being computed (b / b = NULL is NULL on a
// row with b = 0), unless one of them holds a constant that raises (NULL + 1 / 0 raises). A constant the
// compile-time kernels cannot compute counts as raising: it stays for the run time.
bool raisesWhereFolded(const Expression& expression);

// An operand of a strict call once it is optimised, and whether it held an expression of the CASE family before,
// alone or under calls, whose branch a constant condition may choose (CASE WHEN true THEN NULL ... is NULL).
struct OptimizedOperand {
   const Expression* operand;
   bool conditional;
};
bool isConditional(const Expression& expression);

// Replaces a strict call (or comparison) whose CASE operand became a NULL constant by NULL (FALSE under
// asPredicate), unless a constant in another operand raises: such a NULL spares the other operands as a NULL
// written there does. A NULL put in place of a reference (a subquery's single value) is no such constant: the
// other operands are computed beside it. Whether it replaced the call.
bool foldNullOperand(std::unique_ptr<Expression>& slot, std::span<const OptimizedOperand> operands, bool asPredicate);

}
