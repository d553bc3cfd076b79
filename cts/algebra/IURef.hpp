// The expression that reads the current value of one IU; every reference is listed with its IU.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::algebra {

class IURef final : public Expression {
   public:
   using Expression::enumerateInputs;

   // Detached, of the void type; the plan reader reads it afterwards.
   IURef();
   // Attached to the IU (not null), with its type.
   explicit IURef(const IU* iu);
   // Attached to the other's IU, with the other's stored type.
   IURef(const IURef& other);
   ~IURef() override;

   const IU* getIU() const { return iu; }
   // Moves the reference to the head of the new IU's list (none for null); the type stays.
   void setIU(const IU* newIU);
   IURef* getNextUser() const { return nextUser; }
   IURef* getPrevUser() const { return prevUser; }

   std::unique_ptr<Expression> clone() const override;
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   void collectInputs(IUSet& out) const override;
   // Replaces the reference in its slot by a copy of the IU's inlineable expression.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::IURef; }
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return false; }
   bool isVolatile() const override { return false; }
   // The bound value; XX000 when there are no bindings or the IU is not bound.
   SqlValue evaluate(const IUBindings* bindings) const override;
   using Expression::evaluate;
   bool isNullRejecting() const override { return true; }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   void link();
   void unlink();

   const IU* iu = nullptr;
   IURef* nextUser = nullptr;
   IURef* prevUser = nullptr;
};

// The IU a column reference reads; null for any other expression.
inline const IU* referencedIU(const Expression& expression) {
   return expression.getKind() == ExpressionKind::IURef ? static_cast<const IURef&>(expression).getIU() : nullptr;
}

}
