// Column definitions and table constraints of CREATE TABLE: names, types, NULL and NOT NULL,
// COLLATE, DEFAULT, PRIMARY KEY, UNIQUE and REFERENCES in column and table form, compiled into the table
// definition under construction.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/TableDefinition.hpp"

#include "cts/semana/CollateInfo.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/semana/IntervalPrecision.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

// Marked noreturn so that callers, such as the column lookup in compileTableConstraint, can go on
// to use a value that exists only when the check passed.
[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) {
   throw RuntimeException(state, std::move(message));
}

// This hint and the two below point to ASSUMED because the assumed forms of a constraint skip the
// gate and so compile while index creation is off.
constexpr const char* foreignKeyHint = "Foreign keys would require indices. Maybe use ASSUMED constraint instead?";

// A constraint that needs an index passes the gate only while index creation is on.
void gateIndexedConstraint(const char* hint) {
   indexCreationFeature.ensureEnabled(LocalizedString(modulePath, hint));
}

// A checked foreign key looks its referenced rows up in the referenced table's primary-key index.
void gateCheckedForeignKey() { gateIndexedConstraint(foreignKeyHint); }

constexpr const char* uniqueHint = "Unique columns would require indices. Maybe use ASSUMED constraint instead?";
constexpr const char* primaryKeyHint = "Primary keys would require indices. Maybe use ASSUMED constraint instead?";

// The state of one column while its constraints apply, in the order written.
struct ColumnState {
   // Starts nullable; NOT NULL and PRIMARY KEY take that away. DEFAULT and REFERENCES use it as it
   // stands when their turn comes, so the order of the clauses matters.
   Type type;
   std::string collate;
   // The source text of the default with its names qualified, not its value. A default of NULL
   // leaves it empty, so such a column is stored like one without a default.
   std::string defaultText;
   bool collateSeen = false;
   // Set by NULL and NOT NULL alike, so a second clause of either kind is refused, a repeated NOT
   // NULL included.
   bool nullSeen = false;
};

}

// Has external linkage, unlike fail, so code outside this file can raise the same error for a
// repeated column name.
void throwDuplicateColumn(const std::string& name) {
   throw RuntimeException(makeSqlstate("42701"), LocalizedString(modulePath, "column '{0}' specified more than once", name));
}

// Appends one column to the table and applies its constraints in the order written, gathering
// type, collation and default in a ColumnState that is copied into the table at the end. Keys go
// straight into the table's constraints under the column's number. Returns false, with the table
// unchanged, when skipExisting is set and the name is taken. An exception from the constraints
// leaves a half-built column behind, so the table definition must not be used after one.
bool Compiler::compileColumnDefinition(const Node& columnDef, TableDefinition& table, bool skipExisting) {
   std::string name = ASTHelper::getLiteralText(columnDef.child(astql::ColumnDef::name));
   const Node* typeName = columnDef.child(astql::ColumnDef::type);
   if (!typeName) ASTHelper::throwInvalidAST();
   ColumnState state;
   // The type is resolved before the name is checked, so an unknown type fails the statement even
   // for a column that skipExisting would pass over.
   state.type = getAnalysis().analyzeTypeName(*typeName, 0, nullptr).withNullable(true);
   // A column keeps every microsecond of what it is given: refused rather than stored unrounded.
   if (roundingIntervalPrecision(*typeName))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "INTERVAL precision of a column not implemented yet"));
   // The column's number is its position: the third column gets 2. columns, types and
   // columnNumbers must grow together, since the same number indexes the first two and is what the
   // third returns.
   auto number = static_cast<uint32_t>(table.columns.size());
   // Comes before the test for an existing column, so skipExisting does not excuse the name of a
   // system column.
   if (isSystemColumnName(name))
      fail(makeSqlstate("42701"), LocalizedString(modulePath, "column name '{0}' conflicts with a system column name", name));
   if (table.columnNumbers.contains(name)) {
      // Nothing has been added yet, so leaving here keeps the table as it was; the options and
      // constraints of the skipped definition are not looked at.
      if (skipExisting) return false;
      throwDuplicateColumn(name);
   }
   // The column is entered before its constraints run, so that compileForeignKey receives a table
   // that already holds it. Its type is a placeholder until a foreign key or the end of this
   // method fills it in.
   table.columnNumbers.emplace(name, number);
   table.columns.emplace_back(name, Type());
   table.types.emplace_back();
   if (columnDef.child(astql::ColumnDef::options))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "column options not implemented yet"));

   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, columnDef.child(astql::ColumnDef::qualifier)); iterator.entry;
        ASTHelper::listNext(iterator)) {
      const Node* constraint = ASTHelper::listValue(iterator);
      if (!constraint || !constraint->is(astql::ColumnConstraint::kind)) ASTHelper::throwInvalidAST();
      const Node* arg = constraint->child(astql::ColumnConstraint::arg);
      auto variant = static_cast<astql::ColumnConstraint::Variant>(constraint->variant());
      // The assumed forms are recorded like the checked ones, with this flag set on the key, but
      // do not pass through the index gate.
      bool assumed = variant == astql::ColumnConstraint::AssumedUnique ||
         variant == astql::ColumnConstraint::AssumedPrimaryKey || variant == astql::ColumnConstraint::AssumedForeignKey;
      switch (variant) {
         case astql::ColumnConstraint::Named:
            ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "named constraints not implemented yet"));
         case astql::ColumnConstraint::Collate: {
            if (state.collateSeen) fail(makeSqlstate("42601"), LocalizedString(modulePath, "multiple COLLATE clauses"));
            if (!arg) ASTHelper::throwInvalidAST();
            state.collate = CollateInfo::ofColumnDefinition(*arg, state.type, std::string_view(typeName->begin, typeName->end));
            state.collateSeen = true;
            break;
         }
         case astql::ColumnConstraint::NotNull:
         case astql::ColumnConstraint::Null:
            if (state.nullSeen) RuntimeException::throwConflictingNullConstraints(name);
            // NULL changes nothing: the type is nullable from the start, and after a PRIMARY KEY
            // the column stays NOT NULL.
            if (variant == astql::ColumnConstraint::NotNull) state.type = state.type.withNullable(false);
            state.nullSeen = true;
            break;
         case astql::ColumnConstraint::Unique:
         case astql::ColumnConstraint::AssumedUnique: {
            if (arg) ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "constraint options not implemented yet"));
            if (!assumed) gateIndexedConstraint(uniqueHint);
            Relation::Constraint key;
            key.assumed = assumed;
            key.type = Relation::ConstraintType::Unique;
            key.attributes = {number};
            table.constraints.unique.push_back(std::move(key));
            break;
         }
         case astql::ColumnConstraint::PrimaryKey:
         case astql::ColumnConstraint::AssumedPrimaryKey:
            if (arg) ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "constraint options not implemented yet"));
            // primaryKeyColumns is shared with the table form, so a second key is refused wherever
            // it is written: on the same column, on another column or as a table constraint.
            if (!table.primaryKeyColumns.empty()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "multiple primary key constraints"));
            if (!assumed) gateIndexedConstraint(primaryKeyHint);
            table.primaryKeyColumns.insert(number);
            table.constraints.primaryKey.type = Relation::ConstraintType::PrimaryKey;
            table.constraints.primaryKey.attributes.push_back(number);
            table.constraints.primaryKey.assumed = assumed;
            // Must go through state.type: a change made directly to table.types would be
            // overwritten when the state is copied at the end.
            state.type = state.type.withNullable(false);
            break;
         case astql::ColumnConstraint::Check:
            ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "check constraints not implemented yet"));
         case astql::ColumnConstraint::Default: {
            if (!state.defaultText.empty())
               fail(makeSqlstate("42601"), LocalizedString(modulePath, "multiple default values specified for column '{0}'", name));
            if (!arg) ASTHelper::throwInvalidAST();
            // A constant converted to the column's type may need new memory (byte strings, arrays): the
            // statement's transaction provides it.
            CurrentTransactionScope current(getTransaction());
            // The analysis serves to check that the default fits the column's type and to
            // recognise NULL; its value is not kept, as the column stores the text.
            SemanticAnalysis::ColumnDefault analysed = getAnalysis().analyzeColumnDefault(*arg, state.type, name);
            if (!analysed.convertible)
               fail(makeSqlstate("42601"), LocalizedString(modulePath, "incompatible data type in default value for column '{0}'", name));
            // The names in the text keep their namespaces, so that inserts under another search path mean the same.
            if (!analysed.isNull) state.defaultText = getAnalysis().qualifyStatementText(arg->begin, arg->end, false);
            break;
         }
         case astql::ColumnConstraint::ForeignKey:
         case astql::ColumnConstraint::AssumedForeignKey:
            // The key compares the column's type as it stands at this constraint.
            table.types[number] = state.type;
            // The referencing side is this one column. The gate follows, so an error in the key
            // itself is reported ahead of disabled index creation.
            compileForeignKey(table, {number}, arg, constraint->child(astql::ColumnConstraint::columns),
               constraint->child(astql::ColumnConstraint::keyMatch), constraint->child(astql::ColumnConstraint::keyActions), assumed);
            if (!assumed) gateCheckedForeignKey();
            break;
         case astql::ColumnConstraint::Deferrable:
         case astql::ColumnConstraint::NotDeferrable:
         case astql::ColumnConstraint::Deferred:
         case astql::ColumnConstraint::Immediate:
            ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "constraint options not implemented yet"));
         default: ASTHelper::throwInvalidAST();
      }
   }
   // Filled in after the loop because a later constraint may still change the type. The type goes
   // into both columns and types, which must agree: the table form of PRIMARY KEY starts from
   // types and copies its result over the one in columns.
   Column& column = table.columns[number];
   column.type = state.type;
   column.collate = state.collate;
   column.defaultValue = state.defaultText;
   table.types[number] = state.type;
   return true;
}

// Compiles a constraint written apart from the columns. Key columns are looked up by name in
// columnNumbers, so the columns it names must have been through compileColumnDefinition before;
// otherwise it fails with 42601.
void Compiler::compileTableConstraint(const Node& constraint, TableDefinition& table) {
   if (const Node* attributes = constraint.child(astql::Constraint::attributes)) {
      ASTHelper::ListIterator first;
      ASTHelper::listBegin(first, attributes);
      // The message quotes the source text of the first option, or of the whole node when the list
      // yields no entry.
      const Node* attribute = first.entry ? ASTHelper::listValue(first) : attributes;
      fail(makeSqlstate("42601"), LocalizedString(modulePath, "constraint option '{0}' not implemented",
         std::string(attribute->begin, attribute->end)));
   }
   auto variant = static_cast<astql::Constraint::Variant>(constraint.variant());
   bool assumed = variant == astql::Constraint::AssumedUnique || variant == astql::Constraint::AssumedPrimaryKey ||
      variant == astql::Constraint::AssumedForeignKey;
   auto columnNumber = [&](const std::string& name) {
      auto found = table.columnNumbers.find(name);
      if (found == table.columnNumbers.end()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown key column '{0}'", name));
      return found->second;
   };
   const Node* keyColumns = constraint.child(astql::Constraint::arg);
   switch (variant) {
      case astql::Constraint::Name:
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "named constraints not implemented yet"));
      case astql::Constraint::Check:
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "check constraints not implemented yet"));
      case astql::Constraint::Unique:
      case astql::Constraint::AssumedUnique: {
         Relation::Constraint key;
         key.assumed = assumed;
         key.type = Relation::ConstraintType::Unique;
         for (const std::string& name : ASTHelper::getStringList(keyColumns)) key.attributes.push_back(columnNumber(name));
         // The key is kept as a set in column order. With a as column 0 and b as column 1, UNIQUE
         // (b, a, b) gives 1, 0, 1, sorted 0, 1, 1, and then 0, 1. The sort has to come first
         // because std::unique removes only neighbouring repeats.
         std::sort(key.attributes.begin(), key.attributes.end());
         key.attributes.erase(std::unique(key.attributes.begin(), key.attributes.end()), key.attributes.end());
         table.constraints.unique.push_back(std::move(key));
         if (!assumed) gateIndexedConstraint(uniqueHint);
         return;
      }
      case astql::Constraint::PrimaryKey:
      case astql::Constraint::AssumedPrimaryKey:
         if (!table.primaryKeyColumns.empty()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "multiple primary key constraints"));
         table.constraints.primaryKey.type = Relation::ConstraintType::PrimaryKey;
         for (const std::string& name : ASTHelper::getStringList(keyColumns)) {
            uint32_t number = columnNumber(name);
            // The insert fails for a repeated name, which is then passed over, while the order
            // written is kept: with a as 0 and b as 1, PRIMARY KEY (b, a, b) gives the attributes
            // 1, 0.
            if (table.primaryKeyColumns.insert(number).second) {
               table.constraints.primaryKey.attributes.push_back(number);
               // A key column is NOT NULL in the table form as in the column form.
               table.types[number] = table.types[number].withNullable(false);
               table.columns[number].type = table.types[number];
            }
            table.constraints.primaryKey.assumed = assumed;
            if (!assumed) gateIndexedConstraint(primaryKeyHint);
         }
         return;
      case astql::Constraint::ForeignKey:
      case astql::Constraint::AssumedForeignKey: {
         // Order and repeats stay as written, unlike in UNIQUE: SQL pairs referencing and
         // referenced columns by position, so FOREIGN KEY (b, a) REFERENCES t (x, y) matches b
         // with x, and sorting would change the pairs.
         std::vector<uint32_t> referencing;
         for (const std::string& name : ASTHelper::getStringList(keyColumns)) referencing.push_back(columnNumber(name));
         // The types of the referencing columns are already in table.types from the end of
         // compileColumnDefinition, so they need not be stored first as in the column form.
         compileForeignKey(table, std::move(referencing), constraint.child(astql::Constraint::other),
            constraint.child(astql::Constraint::otherCols), constraint.child(astql::Constraint::keyMatch),
            constraint.child(astql::Constraint::keyActions), assumed);
         if (!assumed) gateCheckedForeignKey();
         return;
      }
      default: ASTHelper::throwInvalidAST();
   }
}

}
