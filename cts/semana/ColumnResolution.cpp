// Column references: the name parts of a reference resolved through the scope chain into a read
// of the column's IU, unqualified names innermost scope first, qualified ones by their binding.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>
#include <vector>

namespace norda {

namespace {

// A qualified table as column messages show it: 't', or 's'.'t' with a schema.
std::string quotedTable(const std::string& schema, const std::string& table) {
   if (schema.empty()) return "'" + table + "'";
   return "'" + schema + "'.'" + table + "'";
}

}

// Fills parts with the leading names and returns the first element that is no step, or null when
// there is none: a.b[1] gives {a, b} and the subscript element. That element may also be a star,
// so the caller has to check its variant. Earlier contents of parts are replaced.
const sqlparser::Node* SemanticAnalysis::Impl::collectNameParts(const sqlparser::Node& node, std::vector<std::string>& parts) {
   parts.assign(1, ASTHelper::getLiteralText(node.child(astql::ColumnRef::name)));
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, node.child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::Indirection::kind)) ASTHelper::throwInvalidAST();
      if (element->variant() != astql::Indirection::Step) return element;
      parts.push_back(ASTHelper::getLiteralText(element->child(astql::Indirection::value)));
   }
   return nullptr;
}

void SemanticAnalysis::Impl::analyzeColumnRef(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* first = node.child(astql::ColumnRef::name);
   std::vector<std::string> parts;
   const sqlparser::Node* subscript = collectNameParts(node, parts);
   if (subscript) {
      // Only subscripts may end a reference to a value; a star is expanded elsewhere or not at
      // all, and here it is refused.
      switch (subscript->variant()) {
         case astql::Indirection::Array:
         case astql::Indirection::ArrayRange: break;
         case astql::Indirection::Star:
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid column reference"));
         default: ASTHelper::throwInvalidAST();
      }
   }

   // A named parameter is tried before the scopes, so it hides a column of the same name. This
   // holds only for a single name without a subscript; a[1] or t.a goes straight to the columns.
   // The collation is reset because it is an output the lookup does not set.
   if (owner && parts.size() == 1 && !subscript) {
      if (std::unique_ptr<algebra::Expression> named = owner->lookupNamedParameter(parts[0])) {
         collation = CollateInfo();
         result = std::move(named);
         return;
      }
   }
   const algebra::IU* iu = nullptr;
   const Scope* found = nullptr;
   if (parts.size() == 1) {
      // resolveCallValue gives way to a column of the same name, so asking it first hides none.
      // When it returns null, resolveColumnName runs the search again and raises the error for an
      // unknown or ambiguous name.
      iu = resolveCallValue(scope, parts[0], collation, found);
      if (!iu) iu = resolveColumnName(scope, parts[0], collation, first, true, &found);
      // May replace iu with the IU of the grouping key, so it has to run before the IURef is built
      // from it.
      checkGrouping(iu, found, nullptr, parts[0], node);
   } else if (parts.size() <= 3) {
      // The column is the last part and the table the one before: s.t.c has three parts and sets
      // the schema to s, while t.c leaves the schema empty.
      std::string schema = parts.size() == 3 ? parts[0] : std::string();
      const std::string& table = parts[parts.size() - 2];
      const std::string& column = parts.back();
      std::string quoted = quotedTable(schema, table);
      // Tested on its own so that a misspelt table is reported as such and not as an unknown
      // column of it.
      if (!scope.hasBinding(schema, table))
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown table {0}", quoted));
      bool unique = true;
      iu = scope.findQualifiedColumn(schema, table, column, unique, found, collation);
      // Comes before the null test, so an ambiguous table is not reported as an unknown column.
      if (!unique) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "table {0} is ambiguous", quoted));
      if (!iu)
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown column {0}.'{1}'", quoted, column));
      checkGrouping(iu, found, &table, column, node);
   } else {
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid column reference"));
   }
   noteAggregateArgumentRead(scope, found);
   result = std::make_unique<algebra::IURef>(iu);
   // The subscripts after the name; nothing but subscripts may follow the first one.
   if (subscript) {
      const sqlparser::Node* steps = node.child(astql::ColumnRef::indirection);
      // The list holds the steps after the first name, so one entry fewer than there are parts is
      // skipped: a.b[1] has two parts, one step is passed, and steps then starts at [1].
      for (size_t skipped = parts.size() - 1; skipped > 0; --skipped) steps = steps->child(astql::ListEntry::tail);
      applySubscripts(result, *steps, scope, input);
   }
}

// Returns a column or throws 42601; callers need no null check. Without a position the same error
// is thrown unpositioned.
const algebra::IU* SemanticAnalysis::Impl::resolveColumnName(Scope& scope, const std::string& name, CollateInfo& collation,
   const sqlparser::Node* position, bool searchOuter, const Scope** foundIn) {
   bool unique = true;
   const Scope* found = nullptr;
   const algebra::IU* iu = scope.findColumn(name, searchOuter, unique, found, collation);
   // Written before the checks, so the caller's pointer is set even when an error follows.
   if (foundIn) *foundIn = found;
   auto fail = [&](const char* message) {
      LocalizedString text(semanticAnalysisModule, message, name);
      if (position) throwAtNode(*position, makeSqlstate("42601"), std::move(text));
      throw RuntimeException(makeSqlstate("42601"), std::move(text));
   };
   if (!iu) fail("unknown column '{0}'");
   if (!unique) fail("'{0}' is ambiguous");
   return iu;
}

const algebra::IU* SemanticAnalysis::Impl::resolveCallValue(const Scope& scope, const std::string& name, CollateInfo& collation, const Scope*& found) {
   bool unique = true;
   const Scope* holder = nullptr;
   // The probe writes its collation here, so a column that merely blocks the call value leaves the
   // caller's collation alone.
   CollateInfo ignored;
   // A column of the name, in any scope of the chain, comes first.
   if (scope.findColumn(name, true, unique, holder, ignored)) return nullptr;
   const Scope::Binding* binding = scope.findBinding(std::string(), name, unique, holder);
   // Only a binding marked namesItsValue can be read by its bare name, and its value is its first
   // column, so such a binding must have at least one. On each null return found and collation are
   // still untouched.
   if (!binding || !unique || !binding->namesItsValue) return nullptr;
   found = holder;
   collation = binding->columns.front().collation;
   return binding->columns.front().iu;
}

void SemanticAnalysis::Impl::noteAggregateArgumentRead(Scope& from, const Scope* foundIn) {
   if (!foundIn) return;
   // Walks outwards and stops before the scope that holds the column. If a subquery inside an
   // aggregate's argument reads a column from further out, every scope passed that is inside an
   // aggregate is marked as reading an outer column; the holder itself is handled below.
   for (Scope* between = &from; between && between != foundIn; between = between->outer)
      if (between->insideAggregate) between->aggregateReadsOuterColumn = true;
   // The scope chain is reached through non-const outer links; the lookups only hand it back const.
   if (foundIn->insideAggregate) const_cast<Scope&>(*foundIn).aggregateReadsOwnColumn = true;
}

void SemanticAnalysis::Impl::checkGrouping(const algebra::IU*& iu, const Scope* foundIn, const std::string* table, const std::string& column,
   const sqlparser::Node& position) {
   // The rule belongs to the scope that holds the column, not the one that reads it, so a
   // correlated subquery is held to the outer query's grouping. Inside an aggregate's argument a
   // column may be read ungrouped.
   if (!iu || !foundIn || !foundIn->aggregatesAllowed || foundIn->insideAggregate) return;
   // The scope chain is reached through non-const outer links; the lookups only hand it back const.
   Scope& scope = const_cast<Scope&>(*foundIn);
   // Without a GROUP BY nothing is refused at this point; the flag only records that a column was
   // read outside an aggregate.
   if (!scope.hasGroupBy) {
      scope.ungroupedColumnSeen = true;
      return;
   }
   // iu refers to the caller's own pointer, so the assignment makes the caller read the grouping
   // key in place of the input column.
   if (const algebra::IU* key = scope.groupBy->getKeyIU(iu)) {
      iu = key;
      return;
   }
   // The table is given only for a qualified reference, and the message then shows the name with
   // its table.
   if (table)
      throwAtNode(position, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "column '{0}'.'{1}' must appear in the GROUP BY clause or be used in an aggregate function", *table,
            column));
   throwAtNode(position, makeSqlstate("42601"),
      LocalizedString(semanticAnalysisModule, "column '{0}' must appear in the GROUP BY clause or be used in an aggregate function", column));
}

}
