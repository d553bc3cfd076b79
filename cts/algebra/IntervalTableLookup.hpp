// The predicate that tests one value against a set of intervals, optionally negated.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IntervalTable.hpp"
#include "cts/algebra/Predicate.hpp"

namespace norda::algebra {

class PlanReader;

class IntervalTableLookup final : public Expression, public virtual Predicate {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // Takes the table's intervals and range; the source is left without them.
   IntervalTableLookup(std::unique_ptr<Expression>&& input, IntervalTable&& table, bool negated);
   // The reading constructor: no input, an empty table.
   explicit IntervalTableLookup(PlanReader&);

   const Expression& getInput() const { return *input; }
   const IntervalTable& getTable() const { return table; }
   bool isNegated() const { return negated; }

   bool isConstant() const override { return input->isConstant(); }
   std::unique_ptr<Expression> clone() const override;
   // "input", "table.intervals", "table.boundType", "table.range", "table.collate", "negated", all required.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Optimizes the input; the lookup stays.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) override;
   // 1 - 0.9^n over the n intervals the table counts; computed once.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::LookupInterval; }
   void enumerateInputs(const SlotCallback& callback) override { callback(input); }
   bool canThrow() const override { return input->canThrow(); }
   bool isVolatile() const override { return input->isVolatile(); }
   // NULL for a NULL input, else the membership exclusive-or negated.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override { return !negated && input->isNullOnNullInput(); }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;
   void negate() override { negated = !negated; }

   private:
   // Bool, nullable when the input is.
   void updateType() { type = Type(TypeTag::Bool, input->getType().isNullable()); }

   std::unique_ptr<Expression> input;
   IntervalTable table;
   bool negated = false;
};

}
