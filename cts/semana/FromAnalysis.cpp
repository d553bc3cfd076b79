// FROM clauses: each item analysed in a scope of its own, renamed by its alias, then made visible
// in the block scope; the items of a list cross-joined left-deep in list order.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>
#include <utility>
#include <vector>

namespace norda {

// Folds the list into one operator tree: for a, b, c the result is Inner(Inner(a, b), c), each
// join with the constant condition true, so it is a cross product until other conditions are
// applied. Each item puts its bindings into scope before the next one is analysed, which is how
// later items can refer to earlier ones. Reordering the analysis would change which names an item
// sees.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeFromClause(const sqlparser::Node& from, Scope& scope, bool keepsOrder) {
   std::unique_ptr<algebra::Operator> result;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, &from); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* item = ASTHelper::listValue(iterator);
      if (!item) ASTHelper::throwInvalidAST();
      std::unique_ptr<algebra::Operator> right;
      analyzeTableRef(right, *item, scope, {}, keepsOrder);
      if (!result) {
         result = std::move(right);
      } else {
         result = std::make_unique<algebra::Join::Inner>(std::move(result), std::move(right), algebra::Const::createBool(true));
      }
   }
   // An empty list leaves no operator to return, so it counts as a malformed tree.
   if (!result) ASTHelper::throwInvalidAST();
   // Can be judged only after the loop, when the stream references of all items have been counted.
   // Outside a continuous view the number does not matter.
   if (scope.continuousView && scope.streamReferences >= 2)
      throwAtNode(from, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Continuous views do not support multiple streams."));
   return result;
}

// Analyses one item in a scope of its own, applies the alias there, and only then publishes the
// bindings to the block scope. The expected types matter only to sub-queries. The result is
// cleared first and set last, so an error on the way leaves it null.
void SemanticAnalysis::Impl::analyzeTableRef(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& tableRef, Scope& scope,
   const std::vector<Type>& expectedTypes, bool keepsOrder) {
   result.reset();
   if (!tableRef.is(astql::TableRef::kind)) ASTHelper::throwInvalidAST();
   // The block scope is the parent, so the item can look up the columns of earlier items through
   // it, while its own bindings stay apart until they are renamed.
   Scope item(Scope::Mode::Block, &scope);
   const sqlparser::Node* alias = tableRef.child(astql::TableRef::alias);
   if (alias && alias->is(astql::FunctionAlias::kind)) {
      if (alias->child(astql::FunctionAlias::elements))
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "typed table function results not implemented yet"));
      // Unwraps the function form of the alias, so that the code below deals with one kind of
      // alias node; it may be null afterwards.
      alias = alias->child(astql::FunctionAlias::alias);
   }
   if (alias && !alias->is(astql::Alias::kind)) ASTHelper::throwInvalidAST();

   const sqlparser::Node* source = tableRef.child(astql::TableRef::table);
   if (!source) ASTHelper::throwInvalidAST();
   std::unique_ptr<algebra::Operator> input;
   switch (tableRef.variant()) {
      case astql::TableRef::Normal: input = analyzeRelationReference(*source, item); break;
      case astql::TableRef::SubQuery:
      case astql::TableRef::LateralSubQuery:
         analyzeQuery(input, *source, item, expectedTypes, !keepsOrder);
         // Has to follow analyzeQuery, whose output columns it completes, and gets the operator by
         // reference along with the scope.
         typeUntypedColumnsAsText(input, item);
         break;
      case astql::TableRef::TableSample: input = analyzeTableSample(tableRef, item); break;
      case astql::TableRef::Stream: input = analyzeStreamReference(*source, item); break;
      case astql::TableRef::Function:
      case astql::TableRef::LateralFunction:
         // A function may read the columns of the items before it, LATERAL written or not.
         analyzeTableFunction(input, *source, item, alias ? alias->child(astql::Alias::name) : nullptr);
         break;
      case astql::TableRef::File: input = analyzeFileTable(*source, item); break;
      default: ASTHelper::throwInvalidAST();
   }

   const sqlparser::Node* aliasName = alias ? alias->child(astql::Alias::name) : nullptr;
   // The name stays empty when there is no alias name.
   std::string name = aliasName ? ASTHelper::getLiteralText(aliasName) : std::string();
   // Done before the checks below, so that the clash test uses the alias: the same table can
   // appear twice in one list if its aliases differ.
   if (aliasName) item.renameBindings(name);
   const sqlparser::Node* columnAliases = alias ? alias->child(astql::Alias::columns) : nullptr;
   if (columnAliases) {
      // Visible columns take the names of the list in order; the columns after the last name, and the hidden
      // ones, keep their own.
      Scope::Binding renamed;
      renamed.name = name;
      const std::vector<Scope::Binding>& named = item.getBindings();
      // The mark survives only if the item has exactly one binding to take it from, as all
      // bindings are merged into one here.
      renamed.namesItsValue = named.size() == 1 && named.front().namesItsValue;
      ASTHelper::ListIterator names;
      ASTHelper::listBegin(names, columnAliases);
      for (const Scope::Binding& binding : item.getBindings()) {
         for (const Scope::ColumnEntry& column : binding.columns) {
            // A hidden column does not use up a name. With visible x, hidden h and visible y, the
            // list (a, b) gives a, h, b, and the list (a) gives a, h, y.
            if (!names.entry || column.hidden) {
               renamed.columns.push_back(column);
               continue;
            }
            // Only the name changes; the IU, collation and origin stay, so the renamed entry still
            // refers to the same value.
            renamed.columns.push_back({ASTHelper::getLiteralText(ASTHelper::listValue(names)), column.iu, column.collation, column.origin, false});
            ASTHelper::listNext(names);
         }
      }
      // A name left over after all columns have been passed means that the list is longer than the
      // number of visible columns.
      if (names.entry)
         throwAtNode(tableRef, makeSqlstate("42P10"),
            LocalizedString(semanticAnalysisModule, "more alias names specified than table '{0}' has columns", name));
      if (scope.containsBinding(renamed))
         throwAtNode(tableRef, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "binding '{0}' already defined", name));
      scope.addBinding(std::move(renamed));
   } else {
      const std::vector<Scope::Binding>& bindings = item.getBindings();
      // Tested before anything is added, so a clash raises with the block scope still unchanged.
      // An item without bindings has nothing to clash.
      if (!bindings.empty() && scope.containsBinding(bindings.front()))
         throwAtNode(tableRef, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "binding '{0}' already defined", bindings.front().name));
      scope.addBindingsFrom(item);
   }
   result = std::move(input);
}

}
