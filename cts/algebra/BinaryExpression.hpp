// A call of a built-in function of the binary group: arithmetic, bit operations, rounding, the integer larger/smaller functions and the other two-argument functions.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::codegen {
struct BinaryFunctionLogic;
}

namespace norda::algebra {

class BinaryExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // The reading constructor: no arguments and a void type until read.
   explicit BinaryExpression(uint32_t functionId);
   // 0A000 when the function has no implementation for the argument types.
   BinaryExpression(std::unique_ptr<Expression> left, std::unique_ptr<Expression> right, uint32_t functionId);
   // The right argument goes first.
   ~BinaryExpression() override;

   uint32_t getFunctionId() const { return functionId; }
   const Expression& getLeft() const { return *left; }
   const Expression& getRight() const { return *right; }

   // The right operand first: in a chain nested to the left it is the short one.
   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "left" and "right"; the type is derived again.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Folds calls over constants; trunc(x, 0) of an integer becomes a cast.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::BinaryFunction; }
   void enumerateInputs(const SlotCallback& callback) override;
   bool canThrow() const override;
   bool isVolatile() const override;
   // Through the function's kernel for the parameter types; 0A000 when the catalog has none.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override;
   // Commutative calls hash nested calls of the same function as one flat multiset of operands.
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   struct Lookup {
      const codegen::BinaryFunctionLogic* logic;
      Type leftParameter;
      Type rightParameter;
      bool swapped;
   };
   Lookup findLogic() const;
   void deriveType();
   // The call when the expression is a call of the same function, else null.
   const BinaryExpression* sameCall(const Expression& expression) const;
   void collectOperands(std::vector<const Expression*>& out) const;
   // Replaces trunc(x, 0) of an integer (or of a cast of one to double precision) by a cast.
   void rewriteTruncation(std::unique_ptr<Expression>& slot);

   std::unique_ptr<Expression> left;
   std::unique_ptr<Expression> right;
   uint32_t functionId;
};

}
