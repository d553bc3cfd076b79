// The base of every expression translator: the code generator object of one algebra expression, created on the
// first request for its value and owned by the compilation context, which emits the expression's code wherever
// a consumer context asks for its value.
//
// How a type plugs in: a translator never emits a type's operations itself. It finds them in the type logic of
// the operands' types (TypeLogic::get(tag), cts/codegen/types/TypeLogic.hpp): casts in the target type's cast
// list, comparisons in the left type's comparison list, unary functions by function number, binary functions by
// (function number, right operand's tag) in the left parameter type's binary list, n-ary functions by function
// number. A type gives expressions its arithmetic and functions by installing a TypeLogic object with those
// lists (see Integer.cpp and Double.cpp); no translator changes.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

class ExpressionTranslator {
   public:
   // Creates the translators of the children whose values deriveValue reads, so errors of compile-time
   // analysis (an operation no type logic has) arise before any code is emitted.
   ExpressionTranslator(const algebra::Expression& expression, CompilationContext& context) noexcept
      : expression(expression), context(context) {}
   ExpressionTranslator(const ExpressionTranslator&) = delete;
   ExpressionTranslator& operator=(const ExpressionTranslator&) = delete;
   virtual ~ExpressionTranslator();

   // Emits the expression's code at the code generator's current block in the consumer context and returns its
   // value; called once for every place that needs the value, each time emitting fresh code. Code may end at a
   // new block.
   virtual SqlValue deriveValue(ConsumerContext& consumer) = 0;
   // The relative cost of the emitted code, for the weighing of hoisting and caching.
   virtual double estimateCodeCost() const { return 1.0; }
   // The share of this node alone in the size of the expression tree's code, which decides whether a repeated
   // subexpression is worth a function of its own.
   virtual double estimateComplexity() const { return 1.0; }
   // Emit, in the query's state initialisation and tear-down, what the translator keeps in the query state; the
   // compilation calls them for every expression translator, in the order they were created.
   virtual void initializeQueryState() {}
   virtual void tearDownQueryState() {}

   const algebra::Expression& getExpression() const { return expression; }
   CodeGen& getCodeGen() const;

   protected:
   // The value of a child expression in the consumer context, through its translator.
   SqlValue evaluateChild(ConsumerContext& consumer, const algebra::Expression& child) const;
   // The same for a child compared with a value of the other type. A string constant against a character(n)
   // value is compared without its trailing blanks: they are cut here, and the constant given as a character
   // value, instead of for every row.
   SqlValue evaluateComparedChild(ConsumerContext& consumer, const algebra::Expression& child, const Type& other) const;
   // Makes sure the child's translator exists; for the constructors.
   void prepareChild(const algebra::Expression& child) const;

   const algebra::Expression& expression;
   CompilationContext& context;
};

}
