// VALUES lists of a query: every value analysed with its target type, a string literal read as a
// value of that type through its input, DEFAULT standing for the column default of an INSERT, rows of one width, one type per column taken from its typed
// values, untyped NULLs given that type, and the list's columns bound anonymously. And TABLE
// name, the query block SELECT * FROM name.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda {

namespace {

// An untyped NULL literal takes the type; false for a value that cannot.
bool assignUnknownType(std::unique_ptr<algebra::Expression>& expression, Type type) {
   if (!isNullConstant(*expression)) return false;
   expression = algebra::Const::createNull(type.withNullable(true));
   return true;
}

LocalizedString undeducedTypeMessage() {
   return LocalizedString(semanticAnalysisModule, "unable to deduce expression type, use 'NULL::<type>' to specify the type");
}

}

bool isPlainStringLiteral(const sqlparser::Node& value) { return value.is(astql::Literal::kind) && value.variant() == astql::Literal::String; }

bool isDeclaredStringConstant(const sqlparser::Node& node, const algebra::Expression& value) {
   return isStringLiteral(value) && !isPlainStringLiteral(node);
}

bool isPlainNullLiteral(const sqlparser::Node& value) { return value.is(astql::Literal::kind) && value.variant() == astql::Literal::Null; }

void SemanticAnalysis::Impl::adoptTargetType(std::unique_ptr<algebra::Expression>& constant, Type target) {
   if (constant->getKind() != algebra::ExpressionKind::Const || isNullConstant(*constant) || isUntypedTag(target.getTag()) ||
      target.getTag() == TypeTag::Void || constant->getType().withNullable(false) == target.withNullable(false) ||
      !isStorableAs(constant->getType(), target))
      return;
   // Stored, the text is read by the array's input function, which refuses the long elements a conversion would cut.
   if (codegen::arrayrules::hasLimitedStringElements(target) && constant->getType().isString()) return;
   if (target.isString() && target.getTag() != TypeTag::Clob) {
      // A value longer than the column is refused when stored, never cut here: only what fits is converted.
      std::unique_ptr<algebra::Expression> asText = constant->clone();
      if (!coerceExpression(asText, Type(TypeTag::Varchar, false), false) || asText->getKind() != algebra::ExpressionKind::Const) return;
      std::string characters = static_cast<const algebra::Const&>(*asText).getValue().toString(nullptr);
      size_t count = 0;
      for (unsigned char c : characters) count += (c & 0xC0) != 0x80;
      uint32_t limit = target.getTag() == TypeTag::Char1 ? 1 : target.getFirstModifier();
      if (limit != 0 && count > limit) return;
   }
   std::unique_ptr<algebra::Expression> converted = constant->clone();
   if (coerceExpression(converted, target.withNullable(false), false) && converted->getKind() == algebra::ExpressionKind::Const)
      constant = std::move(converted);
}

void SemanticAnalysis::Impl::readLiteralAs(std::unique_ptr<algebra::Expression>& literal, const sqlparser::Node& node, Type target) {
   // String targets, and arrays of limited strings, keep the text and take it by their cast, which applies their
   // length rules.
   if (isUntypedTag(target.getTag()) || target.getTag() == TypeTag::Void || target.isString() ||
       codegen::arrayrules::hasLimitedStringElements(target) || !codegen::CastRules::findCast(literal->getType(), target))
      return;
   try {
      literal = algebra::Const::create(literal->evaluate().castTo(target.withNullable(false), ErrorHandling::Trap));
   } catch (const RuntimeException& error) {
      throwAtNode(node, error.state, LocalizedString(error.message));
   }
}

std::unique_ptr<algebra::TableConstruction> SemanticAnalysis::Impl::analyzeValues(const sqlparser::Node& values, Scope& scope,
   const std::vector<Type>& targetTypes, const std::vector<std::unique_ptr<algebra::Expression>>& defaults) {
   // An untyped parameter takes parameterType, an untyped NULL type; no other untyped value can take one.
   auto takeType = [&](std::unique_ptr<algebra::Expression>& expression, Type type, Type parameterType, const sqlparser::Node& at) {
      if (dynamic_cast<const algebra::Parameter::ExplicitParameter*>(expression.get()))
         assignDeducedType(expression, parameterType);
      else if (!assignUnknownType(expression, type))
         throwAtNode(at, makeSqlstate("42601"), undeducedTypeMessage());
   };
   std::vector<algebra::TableConstruction::Row> rows;
   // Per row, the string literals of columns without a target type, by column: they take their type from the
   // column's other values.
   std::vector<std::vector<const sqlparser::Node*>> untypedLiterals;
   for (const sqlparser::Node* rowNode = &values; rowNode; rowNode = rowNode->child(astql::Values::tail)) {
      if (!rowNode->is(astql::Values::kind)) ASTHelper::throwInvalidAST();
      algebra::TableConstruction::Row row;
      std::vector<const sqlparser::Node*> literals;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, rowNode->child(astql::Values::head)); iterator.entry; ASTHelper::listNext(iterator)) {
         const sqlparser::Node* value = ASTHelper::listValue(iterator);
         if (!value) ASTHelper::throwInvalidAST();
         size_t column = row.size();
         Type hint = column < targetTypes.size() ? targetTypes[column] : Type(TypeTag::Unknown, false);
         std::unique_ptr<algebra::Expression> expression;
         if (value->is(astql::SetToDefault::kind)) {
            if (defaults.empty())
               throwAtNode(*value, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "DEFAULT can only appear in a VALUES list within INSERT"));
            if (column >= defaults.size())
               throwAtNode(*value, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "No 'DEFAULT' available for this column"));
            expression = defaults[column]->clone();
         } else {
            CollateInfo collation;
            analyzeExpression(expression, *value, scope, nullptr, hint, collation);
            if (collation.derivation != CollateInfo::Derivation::None) throwNotSupportedYet(*value, "collations in VALUES lists");
            if (isPlainStringLiteral(*value)) readLiteralAs(expression, *value, hint);
            adoptTargetType(expression, hint);
         }
         literals.push_back(isPlainStringLiteral(*value) && isUntypedTag(hint.getTag()) ? value : nullptr);
         // A parameter that fills a column is of the column's type to the client.
         if (isUntyped(*expression) && !isUntypedTag(hint.getTag()) && dynamic_cast<const algebra::Parameter::ExplicitParameter*>(expression.get()))
            assignStoredValueType(expression, hint);
         else if (isUntyped(*expression) && !isUntypedTag(hint.getTag()))
            takeType(expression, hint, hint, *value);
         row.push_back(std::move(expression));
      }
      if (!rows.empty() && row.size() != rows.back().size())
         throwAtNode(*rowNode, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'values' elements must have identical number of columns"));
      rows.push_back(std::move(row));
      untypedLiterals.push_back(std::move(literals));
   }

   // A column takes the common type of its values, nullable when any value is; an untyped value takes the
   // column's type, and every value is converted to it.
   size_t width = rows.front().size();
   std::vector<Type> types(width);
   auto notIdentical = [&] {
      throwAtNode(values, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'values' elements must have identical types"));
   };
   for (size_t i = 0; i < width; ++i) {
      // A string literal reads as the type of the column's other values, as a literal takes the type of its place:
      // VALUES (1), ('2') is a column of integers, and VALUES (1), ('x') fails as the integer input of 'x'.
      Type typedValues(TypeTag::Unknown, false);
      for (size_t r = 0; r < rows.size(); ++r)
         if (!untypedLiterals[r][i] && !mergeElementType(typedValues, rows[r][i]->getType())) notIdentical();
      for (size_t r = 0; r < rows.size(); ++r)
         if (untypedLiterals[r][i]) readLiteralAs(rows[r][i], *untypedLiterals[r][i], typedValues);
      types[i] = rows.front()[i]->getType();
      for (const auto& row : rows)
         if (isUntypedTag(types[i].getTag())) types[i] = row[i]->getType();
      for (auto& row : rows) {
         if (isUntypedTag(row[i]->getType().getTag()) && !isUntypedTag(types[i].getTag())) takeType(row[i], types[i], types[i], values);
         if (!mergeElementType(types[i], row[i]->getType())) notIdentical();
      }
      for (auto& row : rows)
         if (!isUntypedTag(types[i].getTag()) && !coerceExpression(row[i], types[i].withNullable(false), true)) notIdentical();
   }

   std::vector<std::unique_ptr<algebra::IU>> output;
   for (const Type& type : types) output.push_back(std::make_unique<algebra::IU>(type));
   Scope::Binding binding;
   for (size_t i = 0; i < width; ++i) binding.columns.push_back({std::to_string(i + 1), output[i].get(), {}, {}, false});
   auto construction = std::make_unique<algebra::TableConstruction>(std::move(output), std::move(rows));
   scope.addBinding(std::move(binding));
   return construction;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeExplicitTable(const sqlparser::Node& table, Scope& scope) {
   sqlparser::Node* name = table.child(astql::ExplicitTable::value);
   if (!name) ASTHelper::throwInvalidAST();
   return analyzeSelectAllFrom(*name, scope);
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeSelectAllFrom(const sqlparser::Node& table, Scope& scope) {
   auto* name = const_cast<sqlparser::Node*>(&table);
   SyntheticNode<3> star(astql::Target::kind, 0, {nullptr, nullptr, nullptr});
   SyntheticNode<3> targets(astql::ListEntry::kind, 0, {&star.node, nullptr, nullptr});
   SyntheticNode<3> tableRef(astql::TableRef::kind, astql::TableRef::Normal, {name, nullptr, nullptr});
   SyntheticNode<3> from(astql::ListEntry::kind, 0, {&tableRef.node, nullptr, nullptr});
   SyntheticNode<astql::Select::fieldCount> select(astql::Select::kind, 0, {nullptr, &targets.node, nullptr, &from.node, nullptr, nullptr, nullptr, nullptr});
   return analyzeSelect(select.node, scope, {}, nullptr, false);
}

}
