// INSERT statements: the target table resolved and checked, the column list matched, the source
// rows analysed against the target types, every table column given its value, default or NULL in
// table order, a source that reads the target materialised first, and the RETURNING list.
#include "cts/semana/WritableCatalog.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace norda {

namespace {

// What the analysis copies of one target column while the table is latched.
struct TargetColumn {
   Type type;
   std::string name;
   // Empty means the column has no default, which is how the code below tells a default from the
   // fallback to NULL.
   std::string defaultText;
   // Used for the RETURNING column only where the statement gave the column no value; a given
   // column carries its source's collation instead.
   CollateInfo collation;
};

// Whether the operator is a scan of the table.
bool scansTable(const algebra::Operator& op, const algebra::TableId& table) {
   // The kind must be tested first, as the cast below is unchecked.
   if (op.getKind() != algebra::OperatorKind::TableScan) return false;
   const auto& scan = static_cast<const algebra::TableScan&>(op);
   // Ids are compared together with the catalog pointer. A locally declared table has a null
   // catalog, so its id cannot be taken for that of a stored table.
   return scan.getSchema() == table.catalog && scan.getRelationId() == table.id;
}

}

// Searches the operator tree depth first with an explicit stack and stops at the first scan of the
// table. The root counts too, so a source that is nothing but a scan of the target answers true.
bool accessesRelation(const algebra::Operator& tree, const algebra::TableId& table) {
   // Shared inputs are visited once.
   std::unordered_set<const algebra::Operator*> visited;
   std::vector<const algebra::Operator*> pending{&tree};
   while (!pending.empty()) {
      const algebra::Operator* op = pending.back();
      pending.pop_back();
      if (!visited.insert(op).second) continue;
      if (scansTable(*op, table)) return true;
      op->enumerateInputs([&](const algebra::Operator& input) { pending.push_back(&input); });
   }
   return false;
}

// Puts a Temp above each scan of the table that lies outside the subtree of `change`, editing the
// tree in place through the owning pointers. Scans of other tables stay as they are, and so does a
// scan that already sits directly under a Temp.
void materializeReadsBeside(std::unique_ptr<algebra::Operator>& tree, const algebra::Operator& change, const algebra::TableId& table) {
   std::function<void(std::unique_ptr<algebra::Operator>&)> visit = [&](std::unique_ptr<algebra::Operator>& slot) {
      // Compared by address, so `change` must be the very operator object held in the tree. Its
      // inputs are left alone; analyzeInsert has already buffered the source where that was
      // needed.
      if (slot.get() == &change) return;
      if (slot->getKind() == algebra::OperatorKind::Temp) {
         slot->enumerateInputs([&](std::unique_ptr<algebra::Operator>& input) {
            // A scan directly below this Temp is already buffered, and a second Temp would only
            // copy it again. Anything else below is still searched, since a scan may lie deeper.
            if (input->getKind() != algebra::OperatorKind::TableScan) visit(input);
         });
         return;
      }
      if (slot->getKind() == algebra::OperatorKind::TableScan) {
         // The old scan is moved into the new Temp before the slot is assigned, so the parent's
         // pointer now owns the Temp and the Temp owns the scan.
         if (scansTable(*slot, table)) slot = std::make_unique<algebra::Temp>(std::move(slot));
         return;
      }
      slot->enumerateInputs(visit);
   };
   visit(tree);
}

// Builds the Insert over its source with one value expression for each table column, and with
// RETURNING puts a target list on top. Column indexes follow table order, while source outputs
// follow the order of the column list; `targets` translates between the two.
void SemanticAnalysis::Impl::analyzeInsert(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& insert, Scope& scope) {
   const sqlparser::Node* relation = insert.child(astql::InsertStatement::relation);
   const sqlparser::Node* insertValues = insert.child(astql::InsertStatement::values);
   if (!relation || !insertValues || !insertValues->is(astql::InsertValues::kind)) ASTHelper::throwInvalidAST();
   QualifiedName name = ASTHelper::getQualifiedName(relation, ASTHelper::NameKind::Qualified);
   std::string rendered = name.toString();
   // The stored types: a column's NOT NULL is what a row must satisfy, whatever the data holds.
   std::vector<TargetColumn> columns;
   std::map<std::string, uint32_t> columnsByName;
   // A table the owner declares is no catalog object: no latch, privilege or dependency applies to it.
   const std::optional<SemanticAnalysis::LocalTable> local = findLocalTable(name);
   std::string namespaceName;
   // A declared table is identified by a null catalog and its own id. For a stored table this is a
   // placeholder that the lookup below replaces.
   algebra::TableId tableId{nullptr, local ? local->id : 0};
   uint32_t tableOid = 0;
   if (local) {
      for (const auto& [columnName, type] : local->columns) {
         // The index is the size before the push, so the first column gets 0 and the map agrees
         // with positions in `columns`.
         columnsByName.emplace(columnName, static_cast<uint32_t>(columns.size()));
         // No default text and an empty collation: a column left out of the statement becomes
         // NULL, or is an error if its type is not nullable.
         columns.push_back({type, columnName, "", {}});
      }
   } else {
      SchemaLookupResult found = lookupRelation(name);
      const Schema& schema = static_cast<const Schema&>(*found.ns.catalog);
      namespaceName = schema.getNamespaces()[found.ns.id].name;
      requireWritableCatalog(this->transaction, schema);
      RuntimeQualifiedSchemaObjectId object{&schema, static_cast<SchemaObjectId>(found.entry.id), found.entry.kind};
      if (found.entry.kind == SchemaEntryKind::VirtualTable)
         throwAtNode(insert, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "cannot modify system table {0}", rendered));
      if (found.entry.kind != SchemaEntryKind::Table)
         throwAtNode(insert, makeSqlstate("55000"), LocalizedString(semanticAnalysisModule, "cannot insert into {0} since it is not a table", rendered));
      Transaction& transaction = static_cast<Transaction&>(*this->transaction);
      if (!hasPrivileges(transaction, {const_cast<Schema*>(&schema), object.id, object.kind}, InsertPrivilege))
         throwAtNode(insert, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to insert into {0}", rendered));
      statementContext->referencedObjects.insert(object);
      statementContext->indirectDependencies.insert({&schema, object.id, SchemaEntryKind::TableData});
      tableId = algebra::TableId{&schema, object.id};
      {
         // The block ends the lifetime of `table` once the columns are copied. Defaults, the WITH
         // clause and the source are analysed afterwards from the copies, without holding the
         // table.
         auto table = schema.getLocked<Relation>(transaction, object.id);
         tableOid = static_cast<uint32_t>(table->oid);
         for (SchemaObjectId referenced : table->getReferencedRelations()) referencedObjects.insert({&schema, referenced, SchemaEntryKind::Table});
         for (const Column& column : table->attributes) {
            columnsByName.emplace(column.name, static_cast<uint32_t>(columns.size()));
            columns.push_back({column.type, column.name, column.defaultValue, CollateInfo::fromColumnDefinition(column)});
         }
      }
   }

   // Table column index -> position in the column list.
   std::map<uint32_t, uint32_t> targets;
   std::vector<Type> expectedTypes;
   const sqlparser::Node* columnList = insertValues->child(astql::InsertValues::columns);
   if (columnList) {
      ASTHelper::ListIterator iterator;
      // For a table (a, b, c) and the list (c, a), `targets` becomes {0: 1, 2: 0} and
      // `expectedTypes` holds the type of c, then that of a. Column b has no entry and is filled
      // in later.
      uint32_t position = 0;
      for (ASTHelper::listBegin(iterator, columnList); iterator.entry; ASTHelper::listNext(iterator), ++position) {
         const sqlparser::Node* target = ASTHelper::listValue(iterator);
         if (!target || !target->is(astql::Target::kind)) ASTHelper::throwInvalidAST();
         std::string columnName = ASTHelper::getText(target->child(astql::Target::name));
         if (target->child(astql::Target::indirection))
            throwAtNode(*target, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid target column after '{0}'", columnName));
         auto column = columnsByName.find(columnName);
         if (column == columnsByName.end())
            throwAtNode(*target, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown column '{0}'", columnName));
         // The map is keyed by table column, so emplace fails exactly when the same column was
         // named earlier in the list.
         if (!targets.emplace(column->second, position).second)
            throwAtNode(*target, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "duplicate reference to '{0}'", columnName));
         expectedTypes.push_back(columns[column->second].type);
      }
   } else {
      for (uint32_t i = 0; i < columns.size(); ++i) {
         targets.emplace(i, i);
         expectedTypes.push_back(columns[i].type);
      }
   }

   // With no parent scope, the source cannot refer to columns of an enclosing block. The WITH
   // clause is analysed into this scope before the source, which may name its queries.
   Scope insertScope(Scope::Mode::Block, nullptr);
   if (const sqlparser::Node* with = insert.child(astql::InsertStatement::with)) analyzeWithClause(*with, insertScope);
   result.reset();

   // A column's DEFAULT, or NULL of its type without one.
   auto defaultOf = [&](const TargetColumn& column) {
      std::unique_ptr<algebra::Expression> value;
      // The explicit type is needed because the return statements of a lambda without a declared
      // return type must agree.
      if (column.defaultText.empty()) return std::unique_ptr<algebra::Expression>(algebra::Const::createNull(column.type));
      try {
         analyzeStoredExpression(value, column.defaultText, column.type, insert);
      } catch (const RuntimeException& error) {
         // Keeps the SQLSTATE of the original error and adds the column's name, since the failing
         // text comes from the table definition and not from the statement.
         throw RuntimeException(error.state, LocalizedString(semanticAnalysisModule, "invalid expression in default value for column `{0}`: {1}",
                                                 column.name, error.message));
      }
      return value;
   };

   std::unique_ptr<algebra::Operator> source;
   struct SourceOutput {
      const algebra::IU* iu;
      CollateInfo collation;
   };
   std::vector<SourceOutput> outputs;
   if (const sqlparser::Node* select = insertValues->child(astql::InsertValues::select)) {
      std::vector<std::unique_ptr<algebra::Expression>> defaults(targets.size());
      // Indexed by position in the column list, like `expectedTypes`, not by table column: for the
      // list (c, a) the default of c is entry 0.
      for (const auto& [index, position] : targets) defaults[position] = defaultOf(columns[index]);
      analyzeQuery(source, *select, insertScope, expectedTypes, false, &defaults);
      // The outputs are collected in binding and column order, so output i belongs to position i
      // of the column list.
      for (const Scope::Binding& binding : insertScope.getBindings())
         for (const Scope::ColumnEntry& column : binding.columns) outputs.push_back({column.iu, column.collation});
      // A NULL of no type that comes from below the select list (a subquery, a WITH query) is text there, as in
      // PostgreSQL: a text column takes it, a column of another type refuses it.
      std::vector<const algebra::IU*> ius;
      for (const SourceOutput& output : outputs) ius.push_back(output.iu);
      typeUntypedOutputsAsText(source, ius);
      // The call may put other IUs into the vector, so they are copied back; the collations stay
      // with their positions.
      for (size_t i = 0; i < ius.size(); ++i) outputs[i].iu = ius[i];
   } else {
      // Without a source query there is one row of no columns. `outputs` stays empty, so every
      // table column falls through to its default or NULL, and exactly one row is inserted.
      source = std::make_unique<algebra::TableConstruction>(std::vector<std::unique_ptr<algebra::IU>>{}, std::vector<algebra::TableConstruction::Row>(1));
   }

   // Without a column list, trailing table columns may be left to their defaults.
   if (outputs.size() > targets.size() || (outputs.size() < targets.size() && columnList))
      throwAtNode(insert, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of attributes in insert statement"));
   // The whole source is read before the first row goes into the table it reads.
   if (accessesRelation(*source, tableId)) source = std::make_unique<algebra::Temp>(std::move(source));

   // One entry for each table column, in table order. With three columns, no column list and
   // VALUES (1, 2), the first two read source outputs and the third, whose position 2 is not below
   // 2, takes its default.
   std::vector<std::unique_ptr<algebra::Expression>> values;
   for (uint32_t i = 0; i < columns.size(); ++i) {
      const TargetColumn& column = columns[i];
      auto target = targets.find(i);
      std::unique_ptr<algebra::Expression> value;
      if (target != targets.end() && target->second < outputs.size()) {
         value = std::make_unique<algebra::IURef>(outputs[target->second].iu);
      } else if (!column.defaultText.empty()) {
         value = defaultOf(column);
      } else if (!column.type.isNullable()) {
         throwAtNode(insert, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "attribute '{0}' must be specified in insert statement", column.name));
      } else {
         value = algebra::Const::createNull(column.type);
      }
      // A value of another type becomes text first, which the column's length check then takes or refuses.
      if (!value->getType().isString() && !isUntyped(*value) && storedValueHint(column.type) != column.type)
         coerceExpression(value, storedValueHint(column.type), true);
      // The storable test comes first, so a value of a refused type is never offered to the
      // coercion.
      if (!isStorableAs(value->getType(), column.type) || !coerceExpression(value, column.type, true))
         throwAtNode(insert, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid data type for attribute '{0}'", column.name));
      values.push_back(std::move(value));
   }
   auto inserted = std::make_unique<algebra::Insert>(tableId, name.name, std::move(source), std::move(values),
      insert.child(astql::InsertStatement::bulk) != nullptr);
   // Taken before ownership moves into `result`. The object itself does not move, so the reference
   // stays valid while the operator is wrapped below.
   const algebra::Insert& insertOperator = *inserted;
   result = std::move(inserted);

   const sqlparser::Node* returning = insert.child(astql::InsertStatement::returning);
   if (!returning) return;
   statementContext->producesRows = 1;
   Scope returningScope(Scope::Mode::Block, &insertScope);
   Scope::Binding binding;
   binding.schema = namespaceName;
   binding.name = name.name;
   // A returned column of a stored table names its table column, as the same column read by a query does.
   for (uint32_t i = 0; i < columns.size(); ++i) {
      auto target = targets.find(i);
      // The same test as when the values were built, so a trailing column without a source output
      // counts as not given, even though `targets` has an entry for it.
      bool given = target != targets.end() && target->second < outputs.size();
      ColumnReference origin = local ? ColumnReference::none() : ColumnReference{static_cast<int32_t>(tableId.id), tableOid, i, 0};
      // RETURNING reads the IUs of the Insert itself, not those of the source, so defaults and
      // converted values are seen as well. This relies on its outputs being in table column order.
      binding.columns.push_back({columns[i].name, insertOperator.getOutputs()[i].get(),
         given ? outputs[target->second].collation : columns[i].collation, origin, false});
   }
   // Added after the table's own columns, so that the loop index above matches the table column.
   addSystemColumns(binding.columns, insertOperator.getTableOid(), insertOperator.getTid(), insertOperator.getTupleFlags());
   returningScope.addBinding(std::move(binding));
   std::unique_ptr<algebra::Operator> input = std::make_unique<algebra::Map>(std::move(result), std::vector<algebra::Map::Column>{});
   result = analyzeTargetList(returning, returningScope, scope, std::move(input), {});
   // Only now are the subqueries of the RETURNING list part of the tree. In INSERT INTO t ...
   // RETURNING (SELECT count(*) FROM t) the scan of t gets a Temp, while the Insert and its source
   // are skipped.
   materializeReadsBeside(result, insertOperator, tableId);
}

}
