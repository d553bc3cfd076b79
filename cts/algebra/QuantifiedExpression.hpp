// The quantified comparison: one value compared with every element of a list, combined by ALL or SOME (IN, NOT IN, op ANY/ALL).
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Predicate.hpp"

#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class QuantifiedExpression final : public Expression, public virtual Predicate {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   using Elements = std::vector<std::unique_ptr<Expression>>;

   // Modes below EqualSome quantify with ALL, the others with SOME.
   enum class Mode : uint8_t {
      EqualAll = 0,
      NotEqualAll,
      LessAll,
      LessOrEqualAll,
      GreaterAll,
      GreaterOrEqualAll,
      EqualSome,
      NotEqualSome,
      LessSome,
      LessOrEqualSome,
      GreaterSome,
      GreaterOrEqualSome
   };

   // How the elements are compared. A value list (IN, and the lists the optimizer makes) compares them one after
   // the other and stops at the first comparison that decides the answer, so an element after it is not computed;
   // an ARRAY constructor is one array value: the tested value and every element are computed whatever decides.
   // The rows of a VALUES list stop as a value list does, but keep the order they were written in: a constant
   // row is not compared before a row ahead of it that can raise.
   enum class Form : uint8_t { ValueList, Array, Rows };

   // The reading constructor: no value, no elements.
   QuantifiedExpression();
   // Takes the value and the elements over.
   QuantifiedExpression(std::unique_ptr<Expression> value, Elements&& set, Mode mode, const Collator* collation, Form form = Form::ValueList);

   Mode getMode() const { return mode; }
   Form getForm() const { return form; }
   bool isAll() const { return mode < Mode::EqualSome; }
   std::unique_ptr<Expression>& getValue() { return value; }
   const Expression& getValue() const { return *value; }
   Elements& getSet() { return set; }
   const Elements& getSet() const { return set; }
   const Collator* getCollation() const { return collation; }
   // Every element is constant (also for no element).
   bool isSetConstant() const;

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "mode", "value", "set", the optional "collate", "array" (true for an ARRAY constructor) and "rows" (true for
   // the rows of a VALUES list).
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Drops duplicate elements, sorts and reduces constant elements, and turns into a constant or
   // a single comparison where the list allows.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   // The selectivity of the least (ALL) or most (SOME) selective element comparison; computed once.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Quantor; }
   void enumerateInputs(const SlotCallback& callback) override;
   // The tested value's inputs and those of the elements that are not literal constants, which have none: a long
   // list is walked without a call through each constant.
   void collectInputs(IUSet& out) const override;
   bool canThrow() const override;
   bool isVolatile() const override;
   // Three-valued AND (ALL) or OR (SOME) over every element's comparison; no element gives TRUE
   // for ALL and FALSE for SOME.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;
   // The mode of the negated predicate: =ALL becomes <>SOME, <ALL becomes >=SOME and so on.
   void negate() override;

   private:
   // Bool, nullable when the value or an element is.
   void updateType();

   std::unique_ptr<Expression> value;
   Elements set;
   const Collator* collation = nullptr;
   Mode mode = Mode::EqualSome;
   Form form = Form::ValueList;
   // What the last optimize left when the elements became sorted, reduced constants alone: their number, the
   // mode and the value's type they were reduced for. A later pass that finds the list so has nothing to redo,
   // which keeps a list of a million constants from being sorted and reduced again by every pass.
   struct SettledConstants {
      size_t count = 0;
      Mode mode = Mode::EqualSome;
      Type valueType;
   } settled;
   // Whether the elements are still the constants the last optimize settled.
   bool isSettled() const;
};

// The comparison mode (Comparison::Mode) of the operator a quantified mode applies.
uint8_t comparisonModeOf(QuantifiedExpression::Mode mode);

}
