// A value whose computation is known to fail: it raises its stored error only when the value is computed.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "infra/util/RuntimeException.hpp"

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

}
