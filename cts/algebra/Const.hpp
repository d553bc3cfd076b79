// The constant expression: one SQL value.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "infra/util/Setting.hpp"

#include <string>

namespace norda::algebra {

// Makes constants report that they are not constant, which switches constant folding off.
extern Setting<bool> disableConstantFolding; // disable_constant_folding

class Const final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // The reading constructor: a void NULL-free value until read.
   Const();
   explicit Const(SqlValue value);

   // Under asPredicate a boolean NULL becomes FALSE.
   static std::unique_ptr<Const> create(SqlValue value, bool asPredicate = false);
   // Bool NOT NULL with the truth value.
   static std::unique_ptr<Const> createBool(bool value);
   // A NULL of the type (made nullable).
   static std::unique_ptr<Const> createNull(Type type);
   static std::unique_ptr<Const> createNullBool();
   // Codes 0 TRUE, 1 FALSE, 2 unknown: unknown is a nullable NULL Bool, or FALSE under asPredicate.
   static std::unique_ptr<Const> createFromTristate(int code, bool asPredicate);
   // Text (varchar without length, not nullable).
   static std::unique_ptr<Const> createString(std::string&& value);
   // The bigint value cast to the type in trap mode; a cast error propagates.
   static std::unique_ptr<Const> createInt(int64_t value, Type type);
   // The empty array of the array type, not nullable.
   static std::unique_ptr<Const> createEmptyArray(Type arrayType);

   // Retypes the node and its value without touching the value's bytes, e.g. an untyped NULL literal.
   void setType(Type newType);

   const SqlValue& getValue() const { return value; }

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // The member "value": {"type": type, "null": true (only for NULL), "value": ...}.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   void collectInputs(IUSet&) const override {}
   // A boolean NULL used as a condition becomes FALSE; the node keeps its nullable type.
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool asPredicate, const InlineableExpressions&) override;
   // One distinct value.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Const; }
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return false; }
   bool isVolatile() const override { return false; }
   SqlValue evaluate(const IUBindings*) const override { return value; }
   bool isNullRejecting() const override { return false; }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   SqlValue value;
};

// Whether the expression is a NULL constant.
inline bool isNullConstant(const Expression& expression) {
   return expression.getKind() == ExpressionKind::Const && static_cast<const Const&>(expression).getValue().isNull();
}

}
