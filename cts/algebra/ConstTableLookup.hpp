// The predicate that tests whether a tuple of input values equals one row of a table of constants.
#pragma once

#include "cts/algebra/Expression.hpp"

#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class PlanReader;

class ConstTableLookup final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   using Inputs = std::vector<std::unique_ptr<Expression>>;

   // values holds the table row after row, one value per input; a mode true compares with "=",
   // false with "is".
   ConstTableLookup(Inputs&& inputs, std::vector<SqlValue>&& values, std::vector<const Collator*>&& collates, std::vector<bool>&& modes);
   // The reading constructor: empty lists, Bool NOT NULL until read.
   explicit ConstTableLookup(PlanReader&);

   // One input, one value per row.
   static std::unique_ptr<ConstTableLookup> create(std::unique_ptr<Expression>&& input, std::vector<SqlValue>&& values, const Collator* collate, bool mode);

   const Inputs& getInputs() const { return inputs; }
   Inputs& getInputs() { return inputs; }
   const std::vector<SqlValue>& getValues() const { return values; }
   const std::vector<const Collator*>& getCollates() const { return collates; }
   const std::vector<bool>& getModes() const { return modes; }

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "input", "values", "collates" (optional), "modes"; the counts must fit the inputs.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Optimizes the inputs; the lookup stays.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) override;
   // The share of the inputs' value combinations the rows cover, combined over the inputs; computed once.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Lookup; }
   void enumerateInputs(const SlotCallback& callback) override;
   bool canThrow() const override;
   bool isVolatile() const override;
   // Three-valued: some row matches in every column, else NULL when a row might, else FALSE.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override;
   // The modes do not enter the hash.
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   // Nullable when a nullable input meets an "=" column at or before it, or a NULL value an "=" column.
   void updateType();

   Inputs inputs;
   std::vector<SqlValue> values;
   std::vector<const Collator*> collates;
   std::vector<bool> modes;
};

}
