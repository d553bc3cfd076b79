// The columns a star of a select list stands for.
#include "cts/semana/StarExpansion.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

// The binding a qualified star names, searched outward from scope, and the scope that has it; 42601 at the target list when
// there is none, when it is ambiguous or when the star has more than two name parts.
const Scope::Binding& findStarBinding(SemanticAnalysis::Impl& analysis, const sqlparser::Node& star, const sqlparser::Node& targets,
   Scope& scope, const Scope*& found) {
   std::vector<std::string> parts{ASTHelper::getLiteralText(star.child(astql::ColumnRef::name))};
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, star.child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (element->variant() != astql::Indirection::Step) break;
      parts.push_back(ASTHelper::getLiteralText(element->child(astql::Indirection::value)));
   }
   if (parts.size() > 2) analysis.throwAtNode(targets, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid column reference"));
   std::string schema = parts.size() == 2 ? parts[0] : std::string();
   const std::string& table = parts.back();
   bool unique = true;
   const Scope::Binding* binding = scope.findBinding(schema, table, unique, found);
   if (!binding) analysis.throwAtNode(targets, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown table '{0}'", table));
   if (!unique) analysis.throwAtNode(targets, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'{0}'.* is ambiguous", table));
   return *binding;
}

}

StarColumns expandStar(SemanticAnalysis::Impl& analysis, const sqlparser::Node* star, const sqlparser::Node& targets, Scope& scope) {
   StarColumns result;
   if (!star) {
      result.scope = &scope;
      for (const Scope::Binding& binding : scope.getBindings())
         for (const Scope::ColumnEntry& column : binding.columns)
            if (!column.hidden) result.columns.push_back(&column);
      return result;
   }
   // A qualified star: the binding's visible columns, merged ones among them.
   const Scope::Binding& binding = findStarBinding(analysis, *star, targets, scope, result.scope);
   result.table = &binding.name;
   for (const Scope::ColumnEntry& column : binding.columns)
      if (!column.hidden || column.qualifiedOnly) result.columns.push_back(&column);
   return result;
}

uint32_t outputWidth(SemanticAnalysis::Impl& analysis, const sqlparser::Node& target, const sqlparser::Node& targets, Scope& scope) {
   const sqlparser::Node* value = target.child(astql::Target::value);
   if (!analysis.isStar(value)) return 1;
   return static_cast<uint32_t>(expandStar(analysis, value, targets, scope).columns.size());
}

}
