// The expression translator base: the way to a child's value through the compilation context's translators, and
// to a compared child's.
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"

#include <string>

namespace norda::codegen {

// Gives translators access to their children without owning them: a child's value and its
// translator are both obtained through the compilation context. prepareChild belongs to
// construction, the evaluate methods to the emission of code.
ExpressionTranslator::~ExpressionTranslator() = default;

CodeGen& ExpressionTranslator::getCodeGen() const { return context.getCodeGen(); }

SqlValue ExpressionTranslator::evaluateChild(ConsumerContext& consumer, const algebra::Expression& child) const {
   return evaluateExpression(context, consumer, child);
}

SqlValue ExpressionTranslator::evaluateComparedChild(ConsumerContext& consumer, const algebra::Expression& child, const Type& other) const {
   const Type type = child.getType();
   const auto* constant = dynamic_cast<const algebra::Const*>(&child);
   // Only a literal Const node qualifies; a constant expression of another form, such as a cast,
   // takes the ordinary way.
   if (!constant || other.getTag() != TypeTag::Char || (type.getTag() != TypeTag::Varchar && type.getTag() != TypeTag::Clob))
      return evaluateChild(consumer, child);
   norda::SqlValue value = constant->evaluate();
   if (value.isNull()) return evaluateChild(consumer, child);
   std::string text = value.getPayload();
   // For "ab  " the last non-blank is at 1, so everything from 2 on is cut. For blanks only, the
   // search gives npos, and npos + 1 wraps to 0, which leaves an empty text.
   text.erase(text.find_last_not_of(' ') + 1);
   return emitConstant(getCodeGen(), norda::SqlValue::fromString(std::move(text), false, Type(TypeTag::Char, type.isNullable())));
}

void ExpressionTranslator::prepareChild(const algebra::Expression& child) const { context.getExpressionTranslator(child); }

}
