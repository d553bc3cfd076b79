// A leaf expression whose properties a test chooses: its type, its hash, what it equals, whether it is
// volatile, and whether its value is constant or raises.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::algebra::test {

class TestLeaf final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   struct Options {
      Type type = Type(TypeTag::Integer, false);
      uint64_t hash = 0;
      // Leaves of one identity are equal, unless they are volatile.
      int identity = 0;
      bool isVolatile = false;
      bool constant = false;
      // The value raises 22003.
      bool raises = false;
   };

   explicit TestLeaf(Options options) : Expression(options.type), options(options) {}

   std::unique_ptr<Expression> clone() const override { return std::make_unique<TestLeaf>(options); }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}
   bool isConstant() const override { return options.constant; }
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return cachedOrUnknownDistribution(); }
   ExpressionKind getKind() const override { return ExpressionKind::UDF; }
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return options.raises; }
   bool isVolatile() const override { return options.isVolatile; }
   // 1, or TRUE for a boolean leaf.
   SqlValue evaluate(const IUBindings*) const override {
      if (options.raises) throw RuntimeException(makeSqlstate("22003"), LocalizedString("norda/test", "integer out of range"));
      return SqlValue::fromInteger(1, getType());
   }
   bool isNullRejecting() const override { return false; }
   uint64_t hash(ExpressionAnalysisContext&) const override { return options.hash; }
   bool equals(const Expression& other, ExpressionAnalysisContext&) const override {
      auto* leaf = dynamic_cast<const TestLeaf*>(&other);
      return leaf && !options.isVolatile && !leaf->options.isVolatile && leaf->options.identity == options.identity;
   }

   private:
   Options options;
};

}
