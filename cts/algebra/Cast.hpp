// The conversion of an operand's value to a target type under an error-handling mode.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::algebra {

class Cast final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // 0 "trap": an unconvertible value raises; 1 "mask": it gives NULL; 2 "knownsafe": every value converts.
   enum class Mode : uint32_t { Trap = 0, Mask = 1, KnownSafe = 2 };

   // The reading constructor.
   Cast();
   Cast(std::unique_ptr<Expression> operand, Type target, Mode mode);

   Mode getErrorHandling() const { return mode; }
   Expression& getOperand() const { return *operand; }

   // A conversion between an instant and a wall-clock time or text reads the session's time zone: of a
   // constant it is left to run time, where a prepared query reads the zone of each execution. So is one
   // that reads settings (readsSettings) while the plan of a statement run many times is made.
   bool isConstant() const override;
   // Whether the conversion reads DateStyle, IntervalStyle or TimeZone: typed text read as a date, time or
   // interval, an interval written as text.
   static bool readsSettings(Type from, Type to);
   std::unique_ptr<Expression> clone() const override;
   // "value", "type", "errorHandling", all required.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Folds, drops a cast to the operand's own type, and merges a cast of a lossless cast.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Cast; }
   void enumerateInputs(const SlotCallback& callback) override { callback(operand); }
   bool canThrow() const override { return mode == Mode::Trap || operand->canThrow(); }
   bool isVolatile() const override { return operand->isVolatile(); }
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override { return operand->isNullOnNullInput(); }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   // A constant text that the limited character type would cut: not folded, since a cast cuts it while a column
   // that stores it refuses it (22001), and only the code that stores the value knows which it is.
   bool cutsConstantText() const;

   std::unique_ptr<Expression> operand;
   Mode mode = Mode::Trap;
};

}
