// The constant expression: one SQL value.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::algebra {

class Const final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // The reading constructor: a void NULL-free value until read.
   Const();
   explicit Const(SqlValue value);

   static std::unique_ptr<Const> create(SqlValue value);
   // Bool NOT NULL with the truth value.
   static std::unique_ptr<Const> createBool(bool value);
   // A NULL of the type (made nullable).
   static std::unique_ptr<Const> createNull(Type type);
   // Codes 0 TRUE, 1 FALSE, 2 unknown: unknown is a nullable NULL Bool, or FALSE under nullAsFalse.
   static std::unique_ptr<Const> createTruthValue(int code, bool nullAsFalse);

   const SqlValue& getValue() const { return value; }

   bool isConstant() const override { return true; }
   std::unique_ptr<Expression> clone() const override;
   // The member "value": {"type": type, "null": true (only for NULL), "value": ...}.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   void collectInputs(IUSet&) const override {}
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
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

}
