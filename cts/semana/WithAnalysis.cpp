// WITH clauses: each query of the clause is analysed once where it stands, to raise its errors and
// check its column aliases, and registered under its name; every reference in FROM then analyses
// it anew into an operator tree of its own, with the columns named by the alias list.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda {

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeWithQuery(const WithQuery& with, const std::string& name,
   const sqlparser::Node& position, Scope& target) {
   Scope own(Scope::Mode::Block, with.clauseScope);
   own.visibleOuterWithQueries = with.position;
   if (with.recursive) {
      WithQuery self;
      self.selfReference = true;
      self.query = with.query;
      own.withQueries.emplace(name, self);
   }
   std::unique_ptr<algebra::Operator> tree;
   analyzeQuery(tree, *with.query, own, {}, true);
   Scope::Binding binding;
   binding.name = name;
   uint32_t available = 0;
   for (const Scope::Binding& part : own.getBindings())
      for (const Scope::ColumnEntry& column : part.columns)
         if (!column.hidden) {
            binding.columns.push_back({column.name, column.iu, column.collation, column.origin, false});
            ++available;
         }
   uint32_t written = 0;
   ASTHelper::ListIterator aliases;
   for (ASTHelper::listBegin(aliases, with.columns); aliases.entry; ASTHelper::listNext(aliases), ++written)
      if (written < available) binding.columns[written].name = ASTHelper::getLiteralText(ASTHelper::listValue(aliases));
   if (written > available)
      throwAtNode(position, makeSqlstate("42P10"),
         LocalizedString(semanticAnalysisModule, "CTE \"{0}\" has {1} columns available but {2} columns specified", name, available, written));
   target.addBinding(std::move(binding));
   return tree;
}

void SemanticAnalysis::Impl::analyzeWithClause(const sqlparser::Node& clause, Scope& scope) {
   if (!clause.is(astql::WithClause::kind)) ASTHelper::throwInvalidAST();
   if (clause.variant() != astql::WithClause::Normal && clause.variant() != astql::WithClause::Recursive) ASTHelper::throwInvalidAST();
   uint32_t position = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, clause.child(astql::WithClause::views)); iterator.entry; ASTHelper::listNext(iterator), ++position) {
      const sqlparser::Node* definition = ASTHelper::listValue(iterator);
      if (!definition || !definition->is(astql::CommonTableExpr::kind)) ASTHelper::throwInvalidAST();
      const sqlparser::Node* nameNode = definition->child(astql::CommonTableExpr::name);
      const sqlparser::Node* query = definition->child(astql::CommonTableExpr::query);
      if (!nameNode || !query) ASTHelper::throwInvalidAST();
      std::string name = ASTHelper::getLiteralText(nameNode);
      // Only this clause's names count: a WITH query may hide one of an enclosing query, or a table.
      if (scope.withQueries.count(name))
         throwAtNode(*nameNode, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "duplicate view definition \"{0}\"", name));
      WithQuery with;
      with.query = query;
      with.columns = definition->child(astql::CommonTableExpr::columns);
      with.clauseScope = &scope;
      with.position = position;
      with.recursive = clause.variant() == astql::WithClause::Recursive;
      Scope checked(Scope::Mode::Block, &scope);
      analyzeWithQuery(with, name, *nameNode, checked);
      scope.withQueries.emplace(std::move(name), with);
   }
}

void SemanticAnalysis::Impl::throwSelfReference(const WithQuery& self, const sqlparser::Node& reference) {
   // A recursive query over UNION would iterate its recursive term; other bodies cannot name themselves.
   if (self.query && self.query->is(astql::SetOperation::kind) && self.query->variant() == astql::SetOperation::Union)
      throwNotSupportedYet(reference, "recursive references of WITH queries");
   throwAtNode(reference, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "WITH RECURSIVE requires UNION or UNION ALL as top element"));
}

}
