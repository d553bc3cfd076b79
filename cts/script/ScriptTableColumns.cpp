// The column list of a script's table declaration.
#include "cts/script/ScriptTableColumns.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::script {

namespace {

// Turns the element list of a table declaration into name and type pairs. analyzeTableColumns
// walks the list and passes each column definition to analyzeColumn, which resolves the type and
// then lets the column's qualifiers adjust its nullability. What the grammar accepts but a script
// table cannot have ends in refuse, while a node of an unexpected kind counts as a malformed tree
// and goes to throwInvalidAST.
constexpr const char* modulePath = "norda/cts/script/NordaScriptLanguage";

// Being noreturn, it lets the switch cases below end in a call without a break.
[[noreturn]] void refuse(const char* message) { throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message)); }

UDFParameterEntry analyzeColumn(SemanticAnalysis& analysis, const sqlparser::Node& column) {
   const std::string name = ASTHelper::getLiteralText(column.child(astql::ColumnDef::name));
   Type type = analysis.analyzeTypeName(*column.child(astql::ColumnDef::type), 0, nullptr).withNullable(true);
   // Tested before the qualifiers, so a column with both options and constraints is refused for
   // its options.
   if (column.child(astql::ColumnDef::options)) refuse("column options not supported in temporary tables");
   bool nullSeen = false;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, column.child(astql::ColumnDef::qualifier)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* constraint = ASTHelper::listValue(iterator);
      if (!constraint || !constraint->is(astql::ColumnConstraint::kind)) ASTHelper::throwInvalidAST();
      switch (constraint->variant()) {
         case astql::ColumnConstraint::NotNull:
         case astql::ColumnConstraint::Null:
            // At most one of these qualifiers gets through: for "a int null not null" the first
            // sets nullSeen and the second raises.
            if (nullSeen) RuntimeException::throwConflictingNullConstraints(name);
            nullSeen = true;
            // True for NULL and false for NOT NULL, so one assignment serves both cases.
            type = type.withNullable(constraint->variant() == astql::ColumnConstraint::Null);
            break;
         case astql::ColumnConstraint::Collate:
         case astql::ColumnConstraint::Default: refuse("column options not supported in temporary tables");
         default: refuse("constraints not supported in temporary tables");
      }
   }
   return {name, type};
}

}

std::vector<UDFParameterEntry> analyzeTableColumns(SemanticAnalysis& analysis, const sqlparser::Node* elements) {
   std::vector<UDFParameterEntry> columns;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, elements); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (!element) ASTHelper::throwInvalidAST();
      if (element->is(astql::ColumnDef::kind)) {
         columns.push_back(analyzeColumn(analysis, *element));
      } else if (element->is(astql::Constraint::kind) || element->is(astql::TableLikeClause::kind)) {
         // These are valid elements of a table definition, so the user gets a 42601 instead of the
         // invalid tree error below.
         refuse("constraints not supported in temporary tables");
      } else {
         ASTHelper::throwInvalidAST();
      }
   }
   return columns;
}

}
