// A call of a user-defined scalar function of the catalog: opaque to the optimizer, called only by generated code.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/infra/FunctionBehavior.hpp"

#include <string>
#include <vector>

namespace norda {
class Schema;
}

namespace norda::algebra {

class UDFExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   using Arguments = std::vector<std::unique_ptr<Expression>>;

   // The reading constructor: no schema, no function, no arguments until read.
   UDFExpression();
   UDFExpression(const Schema* schema, uint32_t functionId, std::string name, Arguments&& arguments, Type resultType, FunctionBehavior behavior);

   const Schema* getSchema() const { return schema; }
   uint32_t getFunctionId() const { return functionId; }
   const std::string& getName() const { return name; }
   FunctionBehavior getBehavior() const { return behavior; }
   const Arguments& getArguments() const { return arguments; }

   std::unique_ptr<Expression> clone() const override;
   // "functionId", "schema", "name" (only when not empty), "behavior", "arguments", "type".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Only the arguments are optimized; the call itself is never folded.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return cachedOrUnknownDistribution(); }
   ExpressionKind getKind() const override { return ExpressionKind::UDF; }
   void enumerateInputs(const SlotCallback& callback) override;
   bool canThrow() const override { return true; }
   // The function's own class decides; the arguments do not.
   bool isVolatile() const override { return behavior == FunctionBehavior::Volatile; }
   // XX000: a user-defined function cannot be called at compile time.
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override { return false; }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   // The same function of the same schema over equal arguments; volatile calls equal nothing.
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   const Schema* schema = nullptr;
   uint32_t functionId = 0xFFFFFFFF;
   std::string name;
   FunctionBehavior behavior = FunctionBehavior::Immutable;
   Arguments arguments;
};

}
