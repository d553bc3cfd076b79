// VALUES lists of a query: every value analysed, rows of one width, one type per column taken
// from its typed values, untyped NULLs given that type, and the list's columns bound anonymously.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/TableConstruction.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda {

namespace {

// The type of an untyped literal or parameter, or an array of them.
bool isUnknownTyped(const Type& type) {
   auto tag = static_cast<uint8_t>(type.getTag());
   return tag == static_cast<uint8_t>(TypeTag::Unknown) || tag == (static_cast<uint8_t>(TypeTag::Unknown) | 1);
}

bool isNullConstant(const algebra::Expression& expression) {
   return expression.getKind() == algebra::ExpressionKind::Const && static_cast<const algebra::Const&>(expression).getValue().isNull();
}

}

std::unique_ptr<algebra::TableConstruction> SemanticAnalysis::Impl::analyzeValues(const sqlparser::Node& values, Scope& scope) {
   std::vector<algebra::TableConstruction::Row> rows;
   std::vector<const sqlparser::Node*> rowNodes;
   for (const sqlparser::Node* rowNode = &values; rowNode; rowNode = rowNode->child(astql::Values::tail)) {
      if (!rowNode->is(astql::Values::kind)) ASTHelper::throwInvalidAST();
      algebra::TableConstruction::Row row;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, rowNode->child(astql::Values::head)); iterator.entry; ASTHelper::listNext(iterator)) {
         const sqlparser::Node* value = ASTHelper::listValue(iterator);
         if (!value) ASTHelper::throwInvalidAST();
         if (value->is(astql::SetToDefault::kind))
            throwAtNode(*value, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "DEFAULT can only appear in a VALUES list within INSERT"));
         std::unique_ptr<algebra::Expression> expression;
         CollateInfo collation;
         analyzeExpression(expression, *value, scope, nullptr, Type(TypeTag::Unknown, false), collation);
         if (collation.derivation != CollateInfo::Derivation::None) throwNotSupportedYet(*value, "collations in VALUES lists");
         row.push_back(std::move(expression));
      }
      if (!rows.empty() && row.size() != rows.back().size())
         throwAtNode(*rowNode, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'values' elements must have identical number of columns"));
      rows.push_back(std::move(row));
      rowNodes.push_back(rowNode);
   }

   // A column takes the type of its first typed value and is nullable when any value is.
   size_t width = rows.front().size();
   std::vector<Type> types(width);
   for (size_t i = 0; i < width; ++i) {
      types[i] = rows.front()[i]->getType();
      for (const auto& row : rows)
         if (isUnknownTyped(types[i])) types[i] = row[i]->getType();
      bool nullable = false;
      for (auto& row : rows) {
         Type type = row[i]->getType();
         if (isUnknownTyped(type) && !isUnknownTyped(types[i])) {
            if (!isNullConstant(*row[i])) throwNotSupportedYet(values, "untyped values other than NULL in VALUES lists");
            row[i] = algebra::Const::createNull(types[i].withNullable(true));
            type = row[i]->getType();
         }
         if (type.withNullable(false) != types[i].withNullable(false)) throwNotSupportedYet(values, "VALUES columns of different types");
         nullable = nullable || type.isNullable();
      }
      types[i] = types[i].withNullable(nullable);
   }

   std::vector<std::unique_ptr<algebra::IU>> output;
   for (const Type& type : types) output.push_back(std::make_unique<algebra::IU>(type));
   Scope::Binding binding;
   for (size_t i = 0; i < width; ++i) binding.columns.push_back({std::to_string(i + 1), output[i].get(), {}, {}, false});
   auto construction = std::make_unique<algebra::TableConstruction>(std::move(output), std::move(rows));
   scope.addBinding(std::move(binding));
   return construction;
}

}
