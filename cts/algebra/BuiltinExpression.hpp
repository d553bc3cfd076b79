// A call of a built-in function over any number of arguments; typed by the n-ary function registry, which so far
// implements the conjunction "and", the disjunction "or", "between" and the substring tests.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"

#include <span>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class BuiltinExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   using Arguments = std::vector<std::unique_ptr<Expression>>;

   // The reading constructor of the named function.
   explicit BuiltinExpression(uint32_t functionId);
   // 0A000 when no implementation of the function takes the arguments' types.
   BuiltinExpression(Arguments&& arguments, uint32_t functionId, const Collator* collation);
   // The result type of the implementation the registry chooses for the arguments' types; 0A000 when there is none.
   static Type deriveResultType(uint32_t functionId, const Arguments& arguments);

   uint32_t getFunctionId() const { return functionId; }
   Arguments& getArguments() { return arguments; }
   const Arguments& getArguments() const { return arguments; }
   bool isCallOf(uint32_t id) const { return functionId == id; }
   const Collator* getCollation() const { return collation; }
   // Appends the arguments in order.
   void addArguments(Arguments&& more);

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "arguments" and the optional "collate"; arguments that no implementation takes are refused.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Flattens nested calls of associative functions, folds constants and settles empty patterns; "and"
   // and "or" are rebuilt from their normal form, in PredicatePushdown after factoring, the IN-list
   // rewrite of disjunctions and value-list merging, and their operands are ordered by rank last.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) override;
   // The selectivity of the conjunction or disjunction; computed once.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::BuiltinFunction; }
   void enumerateInputs(const SlotCallback& callback) override;
   bool canThrow() const override;
   bool isVolatile() const override;
   // Three-valued: "and" is FALSE when an argument is, else NULL when one is; "or" the dual;
   // "between" is (A2 <= A1) AND (A1 <= A3).
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override;
   // False for AND and BETWEEN, which may be FALSE where an input is NULL.
   bool isNullOnNullInput() const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   // Whether evaluate computes the call for arguments of these types.
   bool hasCompileTimeEvaluation(std::span<const Type> argumentTypes) const;
   // The derived result type after a rewrite changed the arguments.
   void updateType();
   // Arguments that are calls of this function under this collation give their arguments instead.
   void flattenAssociative();
   // A constant pattern of a substring test that is NULL or empty decides the test; true when the node was replaced.
   bool rewriteEmptyPattern(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate);
   // The rewrite of a disjunction of equality tests; true when the node was replaced.
   bool rewriteEqualityTests(std::unique_ptr<Expression>& slot, bool asPredicate);
   // Orders the bounds of a symmetric between, converts constant bounds to the tested value's
   // type and settles the bounds that always or never hold. May replace slot.
   void narrowBetween(std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable);
   const FunctionDescriptor& descriptor() const { return FunctionDescriptor::get(functionId); }
   // The operands with nested calls of the same function flattened, in order.
   void collectOperands(std::vector<const Expression*>& out) const;
   // The arguments after the first agree position by position.
   static bool furtherArgumentsEqual(const BuiltinExpression& a, const BuiltinExpression& b, ExpressionAnalysisContext& context);

   uint32_t functionId;
   Arguments arguments;
   const Collator* collation = nullptr;
};

}
