// A call of a built-in function of the unary group: NOT, the NULL tests, the numeric and string functions of one argument.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::codegen {
struct UnaryFunctionLogic;
}

namespace norda::algebra {

class UnaryExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // The reading constructor: no operand and a void type until read.
   explicit UnaryExpression(uint32_t functionId);
   // 0A000 when the function has no implementation for the operand's type.
   UnaryExpression(std::unique_ptr<Expression> operand, uint32_t functionId);

   uint32_t getFunctionId() const { return functionId; }
   std::unique_ptr<Expression>& getOperand() { return operand; }
   const Expression& getOperand() const { return *operand; }

   // The fields of a timestamptz read the session's zone: of a constant they are left to run time.
   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "input"; the type is derived again.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // NOT is pushed into its operand where it can be; NULL tests of non-nullable values become constants.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::UnaryFunction; }
   void enumerateInputs(const SlotCallback& callback) override { callback(operand); }
   bool canThrow() const override;
   bool isVolatile() const override;
   // Through the function's kernel for the parameter type; 0A000 when the catalog has none.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   // Idempotent functions ignore one level of self-application; volatile calls equal nothing.
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   // The implementation for the operand's type, with the parameter type it wants.
   const codegen::UnaryFunctionLogic& findLogic(Type& argument) const;
   // The function of a unary call, functionCount for anything else.
   static uint32_t functionOf(const Expression& expression);

   std::unique_ptr<Expression> operand;
   uint32_t functionId;
};

}
