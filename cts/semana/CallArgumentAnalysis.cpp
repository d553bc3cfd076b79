// A call's argument list analysed once, in order: named arguments after positional ones, each name
// once; values analysed as expressions, TABLE(name) as the script table variable it names, TABLE (query)
// and TABLE(name) of a stored table as the operator that reads the rows.
#include "cts/semana/CallArguments.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

// Turns a call's parse tree arguments into CallArgument values, which own the expression or
// operator built for them. analyzeCallArguments walks the list and enforces order and unique
// names, while analyzeArgumentValue handles one value and picks its form: plain expression, script
// table variable or row-reading operator. A rule violation throws at the argument's node, so a
// returned result covers the whole list. The special members are defaulted here, where Expression
// and Operator are complete, because the header only forward declares them and unique_ptr needs
// the full type to destroy its object.
CallArgument::CallArgument() = default;
CallArgument::CallArgument(CallArgument&&) noexcept = default;
CallArgument& CallArgument::operator=(CallArgument&&) noexcept = default;
CallArgument::~CallArgument() = default;

BoundTableArgument::BoundTableArgument() = default;
BoundTableArgument::BoundTableArgument(BoundTableArgument&&) noexcept = default;
BoundTableArgument& BoundTableArgument::operator=(BoundTableArgument&&) noexcept = default;
BoundTableArgument::~BoundTableArgument() = default;

CallArguments SemanticAnalysis::Impl::analyzeCallArguments(const sqlparser::Node* list, Scope& scope, std::unique_ptr<algebra::Operator>* input) {
   CallArguments result;
   result.list = list;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* cell = ASTHelper::listValue(iterator);
      if (!cell) ASTHelper::throwInvalidAST();
      if (cell->is(astql::NamedArgExpr::kind)) {
         std::string name = ASTHelper::getLiteralText(cell->child(astql::NamedArgExpr::name));
         const sqlparser::Node* value = cell->child(astql::NamedArgExpr::value);
         if (!value) ASTHelper::throwInvalidAST();
         // The value is analysed first: its own error comes before the duplicate name.
         CallArgument argument = analyzeArgumentValue(*cell, *value, scope, input);
         // Names are compared exactly as getLiteralText returns them, against the named arguments
         // accepted so far; f(a => 1, a => 2) throws at the second.
         if (std::ranges::any_of(result.named, [&](const auto& entry) { return entry.first == name; }))
            throwAtNode(*cell, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "argument name \"{0}\" used more than once", name));
         result.named.emplace_back(std::move(name), std::move(argument));
         continue;
      }
      // Checked before the value is analysed, so in f(a => 1, 2) the order error at 2 comes ahead
      // of any error inside it.
      if (!result.named.empty())
         throwAtNode(*cell, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "positional argument cannot follow named argument"));
      result.positional.push_back(analyzeArgumentValue(*cell, *cell, scope, input));
   }
   return result;
}

// source is the node that errors and later checks point at, value the node analysed; they differ
// only for a named argument.
CallArgument SemanticAnalysis::Impl::analyzeArgumentValue(const sqlparser::Node& source, const sqlparser::Node& value, Scope& scope,
   std::unique_ptr<algebra::Operator>* input) {
   CallArgument argument;
   argument.source = &source;
   if (value.is(astql::Descriptor::kind))
      throwAtNode(source, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "descriptor not allowed here"));
   if (value.is(astql::LambdaExpression::kind))
      throwAtNode(source, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "lambda expressions not allowed here"));
   if (value.is(astql::TableArg::kind)) {
      const sqlparser::Node* body = value.child(astql::TableArg::body);
      if (!body) ASTHelper::throwInvalidAST();
      // A query, or a table that is no table variable of the script, is read by an operator of its own.
      const auto analyzeRows = [&](bool query) {
         // The child scope sees the call's scope as its parent but keeps the table's bindings to
         // itself.
         Scope child(Scope::Mode::Block, &scope);
         if (query)
            analyzeQuery(argument.tableInput, *body, child, {}, true);
         else
            argument.tableInput = analyzeSelectAllFrom(*body, child);
         argument.table = true;
         for (const Scope::Binding& binding : child.getBindings())
            for (const Scope::ColumnEntry& column : binding.columns) {
               // Skipped for both lists, so columns[i] and tableIUs[i] stay paired: visible a,
               // hidden h, visible b gives two entries in each.
               if (column.hidden) continue;
               argument.columns.emplace_back(column.name, column.iu->getType());
               argument.tableIUs.push_back(column.iu);
            }
         // argument is captured by reference and can't be copied, so the move is needed; it is
         // spent afterwards, and callers must return at once.
         return std::move(argument);
      };
      // Must precede getQualifiedName, since the body is then a query and not a name.
      if (value.variant() == astql::TableArg::Query) return analyzeRows(true);
      const QualifiedName table = ASTHelper::getQualifiedName(body, ASTHelper::NameKind::Qualified);
      // A script table variable wins over a stored table of the same name.
      const std::optional<SemanticAnalysis::LocalTable> local = findLocalTable(table);
      if (!local) return analyzeRows(false);
      // tableInput stays null and tableIUs empty here, which sets this form apart from rows read
      // by an operator.
      argument.table = true;
      argument.columns = local->columns;
      argument.expression = std::make_unique<algebra::Parameter::ExplicitParameter>(algebra::scriptTableVariable(local->id), Type(TypeTag::Void, false));
      return argument;
   }
   analyzeExpression(argument.expression, value, scope, input, Type(), argument.collation);
   return argument;
}

}
