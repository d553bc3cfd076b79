// Calls of the built-in functions that build text out of values of any type: concat, concat_ws, textcat and
// quote_literal. Their arguments are cast to text where they are no strings, and concat and concat_ws skip
// the NULL values among them; concat of geographies joins them into one geography instead.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

namespace {

using Arguments = std::vector<std::unique_ptr<algebra::Expression>>;

constexpr uint32_t concatId = 23, concatWsId = 24, quoteLiteralId = 126;

uint32_t operation(const char* name) { return algebra::FunctionDescriptor::find(name)->id; }

}

bool SemanticAnalysis::Impl::analyzeStringBuildingFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id, Arguments& arguments,
   const QualifiedName& name, CollateInfo& collation) {
   if (id != concatId && id != concatWsId && id != quoteLiteralId) return false;
   auto fail = [&](const char* message) { throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message), name.begin, name.end); };
   // A value that is no string becomes text; an untyped NULL is the NULL of text.
   auto makeText = [&](std::unique_ptr<algebra::Expression>& value, const char* message) {
      if (isUntyped(*value) && isNullConstant(*value)) assignDeducedType(value, Type(TypeTag::Varchar, true));
      if (!value->getType().isString() && !coerceExpression(value, Type(TypeTag::Varchar, false), true)) fail(message);
   };
   if (id == quoteLiteralId) {
      checkArgumentCount(name, arguments.size(), 1);
      makeText(arguments[0], "unsupported data types in call to 'quote_literal'");
      makeUnaryFunction(result, std::move(arguments[0]), operation("quoteliteral"), "'quote_literal' requires a string argument", collation);
      return true;
   }
   if (id == concatId && name.name == "textcat") {
      // textcat is the || of two strings: NULL when either is, unlike concat, which skips NULL values.
      checkArgumentCount(name, arguments.size(), 2);
      for (auto& argument : arguments) makeText(argument, "unsupported data types in 'concat'");
      result = std::make_unique<algebra::BuiltinExpression>(std::move(arguments), operation("concat"), nullptr);
      return true;
   }
   // Geographies join into one geography, NULL when one is: a NULL or a literal among them is a geography.
   const auto isGeography = [](const auto& argument) { return argument->getType().getTag() == TypeTag::Geography; };
   if (id == concatId && std::any_of(arguments.begin(), arguments.end(), isGeography)) {
      for (auto& argument : arguments) {
         if (isUntyped(*argument) && isNullConstant(*argument)) assignDeducedType(argument, Type(TypeTag::Geography, true));
         const bool literal = isUntyped(*argument) || isStringLiteral(*argument);
         if (!isGeography(argument) && !(literal && coerceExpression(argument, Type(TypeTag::Geography, false), true)))
            fail("unsupported data types in 'concat'");
      }
      result = std::make_unique<algebra::BuiltinExpression>(std::move(arguments), operation("concat"), nullptr);
      return true;
   }
   Arguments values;
   size_t first = 0;
   std::unique_ptr<algebra::Expression> separator;
   if (id == concatId) {
      if (arguments.empty()) fail("'concat' requires at least one argument");
   } else {
      if (arguments.size() < 2) fail("'concat_ws' requires a separator and at least one argument");
      separator = std::move(arguments[0]);
      if (isUntyped(*separator) && isNullConstant(*separator)) assignDeducedType(separator, Type(TypeTag::Varchar, true));
      // The separator is never cast: a parameter of unknown type is refused as well.
      if (!separator->getType().isString()) fail("'concat_ws' requires a string separator argument");
      if (isNullConstant(*separator)) {
         result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
         return true;
      }
      first = 1;
   }
   for (size_t i = first; i < arguments.size(); ++i) {
      // The values show in their output form, where a truth value is the letter t or f: its text cut to one character.
      if (arguments[i]->getType().getTag() == TypeTag::Bool && !coerceExpression(arguments[i], Type(TypeTag::Varchar, false, 1), true))
         fail("unsupported data types in 'concat'");
      makeText(arguments[i], "unsupported data types in 'concat'");
      if (!isNullConstant(*arguments[i])) values.push_back(std::move(arguments[i]));
   }
   if (separator) values.push_back(std::move(separator));
   result = std::make_unique<algebra::BuiltinExpression>(std::move(values), operation(id == concatId ? "concatvar" : "concatws"), nullptr);
   return true;
}

}
