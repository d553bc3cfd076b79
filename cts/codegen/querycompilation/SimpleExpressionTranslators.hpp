// The translators of expressions whose value is one operation over the values of their children: IU references,
// constants, casts, comparisons, unary, binary and n-ary built-in calls, and errors known at compile time.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

#include <memory>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::codegen {

// The value bound to the IU in the consumer context.
class IURefTranslator final : public ExpressionTranslator {
   public:
   using ExpressionTranslator::ExpressionTranslator;
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// A constant expression, folded at compile time; a folding that fails is raised where the code is reached.
class ConstTranslator final : public ExpressionTranslator {
   public:
   using ExpressionTranslator::ExpressionTranslator;
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// A cast by the target type's cast logic; casts that mask failures, and allocating casts into variable-length
// types other than the strings, are not compiled yet.
class CastTranslator final : public ExpressionTranslator {
   public:
   CastTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// A comparison by the left type's comparison logic, or, where it has none for the right type, of both operands
// converted to their common type; comparisons under a collation are not compiled yet.
class ComparisonTranslator final : public ExpressionTranslator {
   public:
   ComparisonTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   Type commonType;
};

// A unary call: IS NULL, IS NOT NULL and the truth tests of any type, else the function the operand's
// parameter type implements.
class UnaryExpressionTranslator final : public ExpressionTranslator {
   public:
   UnaryExpressionTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   Type parameter;
   const TypeLogic::UnaryFunctionLogic* logic = nullptr;
};

// A binary call, its operands converted to the parameter types of the function's implementation and computed
// by the left parameter type's binary function for the right one's tag.
class BinaryExpressionTranslator final : public ExpressionTranslator {
   public:
   BinaryExpressionTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   Type leftParameter;
   Type rightParameter;
   bool swapped = false;
   const TypeLogic::BinaryFunctionLogic* logic = nullptr;
};

// An n-ary built-in call (BETWEEN and the like), its arguments converted to the implementation's parameter
// types; AND and OR have the junction translator.
class BuiltinExpressionTranslator final : public ExpressionTranslator {
   public:
   BuiltinExpressionTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   std::vector<Type> parameters;
   const TypeLogic::NaryFunctionLogic* logic = nullptr;
};

// An error the compiler found in an expression that is evaluated only at run time: raised where it is reached.
class ErrorExpressionTranslator final : public ExpressionTranslator {
   public:
   using ExpressionTranslator::ExpressionTranslator;
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

// 0A000 naming the expression's kind, for what cannot be compiled to code yet.
[[noreturn]] void refuseExpression(const algebra::Expression& expression);
// The value converted to the type by its cast logic, raising on a failure; the value itself when only the
// nullability differs. 0A000 where no cast logic is found.
SqlValue convertValue(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value, Type target);
// The value as a value of the expression's type: converted where the tags differ, nullable where it may be NULL
// (with a false indicator where the type is nullable and the value is never NULL).
SqlValue conformValue(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value);
// Emits the Bool result of comparing two values: strings under a collator by its collated order, else by the
// left type's comparison for the right tag, else both converted to their common type. 0A000 where neither exists.
SqlValue emitValueComparison(CodeGen& codegen, const algebra::Expression& expression, TypeLogic::ComparisonMode mode, const SqlValue& left,
                             const SqlValue& right, const Collator* collator = nullptr);

}
