// UPDATE statements: the Update of the rows a scan of the target table (a stored table, or a script's table
// variable) finds, joined with the FROM items and filtered by WHERE, with the new value of every column a SET
// item assigns converted to the column's type, and the RETURNING list, which reads the new values of the
// assigned columns.
#include "cts/semana/WritableCatalog.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

namespace {

// What the analysis copies of one column of the target table while the table is latched.
struct UpdatedColumn {
   Type type;
   std::string name;
   // Empty when the column has no default, as it is for the columns of a table variable; SET ... =
   // DEFAULT then assigns a NULL of the column's type.
   std::string defaultText;
};

// The elements of a parse-tree list, in order.
std::vector<const sqlparser::Node*> listElements(const sqlparser::Node* list) {
   std::vector<const sqlparser::Node*> elements;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) elements.push_back(ASTHelper::listValue(iterator));
   return elements;
}

// Whether the update sets a primary-key column of a table whose changed keys other tables follow or
// refuse row by row (ON UPDATE CASCADE, RESTRICT): then its rows log their old and new keys.
bool keyChangesAreFollowed(Transaction& transaction, const Schema& schema, SchemaObjectId table, const std::vector<uint32_t>& primaryKey,
                           const std::vector<algebra::Update::UpdateDescription>& values) {
   // Both sides are column positions in table order. A table without a primary key has an empty
   // list, so the answer is false and the catalog search for referencing keys below is skipped, as
   // it is for an update that sets other columns only.
   bool setsKey = std::any_of(values.begin(), values.end(), [&](const algebra::Update::UpdateDescription& value) {
      return std::find(primaryKey.begin(), primaryKey.end(), value.attribute) != primaryKey.end();
   });
   if (!setsKey) return false;
   // One reference with either action is enough; a foreign key with another ON UPDATE action does
   // not ask for logged keys.
   for (const ForeignKeyReference& reference : findReferencingKeys(transaction, schema, table))
      if (reference.key.onUpdate == Relation::ReferentialAction::Cascade || reference.key.onUpdate == Relation::ReferentialAction::Restrict) return true;
   return false;
}

}

// The plan grows in input from the bottom up: the target's scan, the join with FROM, the WHERE
// filter, then whatever the SET values add. It is moved into the Update at the end. The target
// must be bound first, because its binding is read back as the front one of updateScope. The
// caller's scope is handed on only to the RETURNING list.
void SemanticAnalysis::Impl::analyzeUpdate(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& update, Scope& scope) {
   parameterTypes = declaredParameterTypes;
   Scope updateScope(Scope::Mode::Block, nullptr);
   // The WITH clause is analyzed into the scope first, so that the target, FROM, WHERE and SET are
   // analyzed with it in place.
   if (const sqlparser::Node* with = update.child(astql::UpdateStatement::with)) analyzeWithClause(*with, updateScope);
   const sqlparser::Node* target = update.child(astql::UpdateStatement::relation);
   if (!target || !target->is(astql::RelationAlias::kind) || !target->child(astql::RelationAlias::relation)) ASTHelper::throwInvalidAST();
   const sqlparser::Node& relation = *target->child(astql::RelationAlias::relation);
   QualifiedName name = ASTHelper::getQualifiedName(&relation, ASTHelper::NameKind::Qualified);
   // A table the owner declares is no catalog object: no latch, privilege, key or dependency applies to it.
   const std::optional<SemanticAnalysis::LocalTable> local = findLocalTable(name);
   // Stays null for a table variable. Later steps use this as their test: no privilege check, no
   // recorded dependency and no logged key, and the Update's TableId carries the null schema.
   const Schema* schema = nullptr;
   if (!local) {
      SchemaLookupResult found = lookupRelation(name);
      if (found.entry.kind != SchemaEntryKind::Table)
         throwAtNode(update, makeSqlstate("55000"), LocalizedString(semanticAnalysisModule, "cannot update {0} since it is not a table", name.toString()));
      schema = &static_cast<const Schema&>(*found.ns.catalog);
   }
   std::unique_ptr<algebra::Operator> input = analyzeRelationReference(relation, updateScope, false);
   // From here on the columns are bound under the alias, while the error messages go on using the
   // table's own name.
   if (const sqlparser::Node* alias = target->child(astql::RelationAlias::alias)) updateScope.renameBindings(ASTHelper::getText(alias));
   // The cast to TableScan below is valid only because any other kind of operator is refused here.
   if (input->getKind() != algebra::OperatorKind::TableScan)
      throwAtNode(update, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "\"{0}\" must be a base table in update", name.name));
   const auto& scan = static_cast<const algebra::TableScan&>(*input);
   // The id, and the tid below, are read before input is moved into a join or a filter, so later
   // steps need not find the scan in the plan again.
   const uint32_t tableId = scan.getRelationId();
   Transaction& transaction = static_cast<Transaction&>(*this->transaction);
   if (schema) {
      requireWritableCatalog(this->transaction, *schema);
      RuntimeQualifiedSchemaObjectId object{schema, tableId, SchemaEntryKind::Table};
      // The privilege is checked before the table is noted in the statement context, so a refused
      // update records nothing there.
      if (!hasPrivileges(transaction, {const_cast<Schema*>(schema), object.id, object.kind}, UpdatePrivilege))
         throwAtNode(update, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to update {0}", name.toString()));
      statementContext->referencedObjects.insert(object);
      statementContext->indirectDependencies.insert({schema, object.id, SchemaEntryKind::TableData});
   }
   const algebra::IU* tid = scan.getTid();
   // The scan's IU of every column in table order (the target's binding lists them first), for RETURNING.
   std::vector<const algebra::IU*> scanColumns;
   // Position i here is the same column as position i of columns and assigned below; newValues
   // relies on that when it pairs the scan's IU with the new one.
   for (const Scope::ColumnEntry& column : updateScope.getBindings().front().columns) scanColumns.push_back(column.iu);

   const sqlparser::Node* where = update.child(astql::UpdateStatement::where);
   if (where && where->is(astql::CurrentOf::kind))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "CURRENT OF in update not implemented yet"));
   if (const sqlparser::Node* from = update.child(astql::UpdateStatement::from)) {
      std::unique_ptr<algebra::Operator> items = analyzeFromClause(*from, updateScope);
      // The join condition is the constant true, so each target row meets each row of the items: 3
      // rows and 2 rows give 6 pairs. Only the WHERE filter above it narrows them to the matching
      // ones.
      input = std::make_unique<algebra::Join::Inner>(std::move(input), std::move(items), algebra::Const::createBool(true));
   }
   // Runs after FROM so that the condition can read the columns of the target and of the items
   // alike.
   if (where) input = analyzeWhere(*where, updateScope, std::move(input));

   std::vector<UpdatedColumn> columns;
   std::unordered_map<std::string, uint32_t> columnsByName;
   std::vector<uint32_t> primaryKey;
   // A table variable has no defaults and no primary key to copy, so defaultText and primaryKey
   // stay empty.
   if (local) {
      for (const auto& [columnName, type] : local->columns) {
         columnsByName.emplace(columnName, static_cast<uint32_t>(columns.size()));
         columns.push_back({type, columnName, ""});
      }
   } else {
      // The locked table lives only to the end of this block. What the SET items need is copied
      // out, so that no expression is analyzed while it is held.
      auto table = schema->getLocked<Relation>(transaction, tableId);
      primaryKey = table->primaryKey.attributes;
      for (const Column& column : table->attributes) {
         columnsByName.emplace(column.name, static_cast<uint32_t>(columns.size()));
         columns.push_back({column.type, column.name, column.defaultValue});
      }
   }
   // One slot per column of the table; a null slot means that the column is not set. The same
   // slots serve to detect a column assigned twice.
   std::vector<std::unique_ptr<algebra::Expression>> assigned(columns.size());
   // Gives the column's position but does not mark it as assigned. The caller has to fill the slot
   // before it resolves the next target, or a repeated column would go unnoticed.
   auto resolveTarget = [&](const sqlparser::Node* setTarget) {
      if (!setTarget || !setTarget->is(astql::Target::kind)) ASTHelper::throwInvalidAST();
      std::string columnName = ASTHelper::getText(setTarget->child(astql::Target::name));
      if (setTarget->child(astql::Target::indirection))
         throwAtNode(*setTarget, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid target column after '{0}'", columnName));
      auto column = columnsByName.find(columnName);
      if (column == columnsByName.end())
         throwAtNode(*setTarget, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown attribute '{0}'", columnName));
      // In SET a = 1, a = 2 the slot of a is filled by the first item, so the second one ends
      // here.
      if (assigned[column->second])
         throwAtNode(*setTarget, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "attribute '{0}' already set", columnName));
      return column->second;
   };
   // The target is resolved before the value is analyzed, so an unknown or repeated column is
   // reported ahead of an error in its value.
   auto assign = [&](const sqlparser::Node* setTarget, const sqlparser::Node* value) {
      uint32_t index = resolveTarget(setTarget);
      const UpdatedColumn& column = columns[index];
      if (!value) ASTHelper::throwInvalidAST();
      std::unique_ptr<algebra::Expression> analyzed;
      if (value->is(astql::SetToDefault::kind)) {
         if (column.defaultText.empty())
            analyzed = algebra::Const::createNull(column.type);
         else
            analyzeStoredExpression(analyzed, column.defaultText, column.type, update);
      } else {
         CollateInfo collation;
         // The value reads the scope as it was bound for the scan, hence the old values: SET a =
         // b, b = a swaps the two columns. The column's type goes along for the analysis of the
         // value, and the plan is passed by address because that analysis may have to add to it.
         analyzeExpression(analyzed, *value, updateScope, &input, column.type, collation);
      }
      assigned[index] = std::move(analyzed);
   };
   auto countMismatch = [&](const sqlparser::Node& item) {
      throwAtNode(item, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "number of columns does not match number of values"));
   };
   for (const sqlparser::Node* item : listElements(update.child(astql::UpdateStatement::target))) {
      if (!item || !item->is(astql::UpdateSet::kind)) ASTHelper::throwInvalidAST();
      const sqlparser::Node* targets = item->child(astql::UpdateSet::target);
      const sqlparser::Node* value = item->child(astql::UpdateSet::value);
      switch (item->variant()) {
         case astql::UpdateSet::Single: assign(targets, value); break;
         case astql::UpdateSet::Multiple: {
            // The lists are paired by position: SET (a, b) = (1, 2) assigns 1 to a and 2 to b. The
            // sizes are compared first, as the loop indexes both lists with the same i.
            std::vector<const sqlparser::Node*> names = listElements(targets), values = listElements(value);
            if (names.size() != values.size()) countMismatch(*item);
            for (size_t i = 0; i < names.size(); ++i) assign(names[i], values[i]);
            break;
         }
         case astql::UpdateSet::MultipleSubquery: {
            if (!value) ASTHelper::throwInvalidAST();
            // With updateScope as its parent, the subquery can refer to columns of the target and
            // of the FROM items.
            Scope subqueryScope(Scope::Mode::Block, &updateScope);
            std::unique_ptr<algebra::Operator> subquery;
            analyzeQuery(subquery, *value, subqueryScope, {}, true);
            std::vector<const sqlparser::Node*> names = listElements(targets);
            // The output columns of all the subquery's bindings in one list, so that the n-th
            // target takes the n-th column.
            std::vector<const algebra::IU*> results;
            for (const Scope::Binding& binding : subqueryScope.getBindings())
               for (const Scope::ColumnEntry& column : binding.columns) results.push_back(column.iu);
            if (names.size() != results.size()) countMismatch(*item);
            std::vector<uint32_t> indexes;
            // Every target is resolved before the subquery joins the plan. The typed NULLs put in
            // the slots are placeholders, which the loop after the join overwrites with the
            // references.
            for (const sqlparser::Node* name : names) {
               indexes.push_back(resolveTarget(name));
               // Marks the column assigned before the next target is resolved.
               assigned[indexes.back()] = algebra::Const::createNull(columns[indexes.back()].type);
            }
            // The references are made after the join, which may make the subquery's columns nullable.
            input = attachSingleValueSubquery(std::move(input), std::move(subquery), results);
            for (size_t i = 0; i < indexes.size(); ++i) assigned[indexes[i]] = std::make_unique<algebra::IURef>(results[i]);
            break;
         }
         default: break;
      }
   }

   std::vector<algebra::Update::UpdateDescription> descriptions;
   algebra::IUMapping newValues;
   // Walks the table's columns, not the SET items, so the descriptions come out in column order:
   // SET c = 1, a = 2 describes a before c.
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!assigned[i]) continue;
      // A NULL of no type read from below (a FROM item, a subquery's column) is text there, as in an INSERT's
      // source: a text column takes it.
      if (isUntyped(*assigned[i]) && assigned[i]->getKind() == algebra::ExpressionKind::IURef)
         assigned[i] = algebra::Const::createNull(Type(TypeTag::Varchar, true));
      // Takes the other untyped values, such as a bare NULL or a parameter, which get their type
      // from the column. The untyped references replaced above are already text and pass by.
      if (isUntyped(*assigned[i])) assignStoredValueType(assigned[i], columns[i].type);
      // A value of another type becomes text first, which the column's length check then takes or refuses.
      if (!assigned[i]->getType().isString() && !isUntyped(*assigned[i]) && storedValueHint(columns[i].type) != columns[i].type)
         coerceExpression(assigned[i], storedValueHint(columns[i].type), true);
      refuseTooLongText(assigned[i], columns[i].type);
      // The conversion is tried only for a type that may be stored in the column, so a type that
      // could be converted but not stored is still refused.
      if (!isStorableAs(assigned[i]->getType(), columns[i].type) || !coerceExpression(assigned[i], columns[i].type, true))
         throwAtNode(update, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid data type for attribute '{0}'", columns[i].name));
      algebra::Update::UpdateDescription description;
      description.attribute = i;
      // The IU takes the type of the converted value, so it must be made before the value is moved
      // into the description.
      description.result = std::make_unique<algebra::IU>(assigned[i]->getType());
      description.value = std::move(assigned[i]);
      // The raw pointer stays good when the description is moved, because the move hands over the
      // IU's ownership and leaves the IU itself in place.
      newValues.set(scanColumns.at(i), description.result.get());
      descriptions.push_back(std::move(description));
   }
   auto changed = std::make_unique<algebra::Update>(algebra::TableId{schema, tableId}, name.name, std::move(input), tid, std::move(descriptions));
   // The descriptions were moved into the Update, so they are read back from it. A table variable,
   // with a null schema, stops at the first test.
   if (schema && keyChangesAreFollowed(transaction, *schema, tableId, primaryKey, changed->getValues())) changed->setLoggedKey(primaryKey);
   // The reference outlives the moves of the owning pointer below: the operator stays at its
   // address inside the plan, and the last step needs it once result is no longer the Update
   // itself.
   const algebra::Update& change = *changed;
   result = std::move(changed);

   const sqlparser::Node* returning = update.child(astql::UpdateStatement::returning);
   // Without RETURNING the Update is the root of the plan and the statement is not marked as
   // producing rows.
   if (!returning) return;
   statementContext->producesRows = 1;
   // RETURNING reads the new values of the assigned columns and the old ones of the others.
   std::vector<Scope::Binding> bindings = updateScope.getBindings();
   updateScope.clearBindings();
   // Redirects the columns so that the list is analyzed like any select list: for a row with a = 4
   // and b = 7, SET a = a + 1 RETURNING a, b gives 5 and 7. This has to wait until all SET values
   // are analyzed, since those read the old IUs.
   for (Scope::Binding& binding : bindings) {
      for (Scope::ColumnEntry& column : binding.columns) {
         column.iu = algebra::mapIU(newValues, column.iu);
      }
      // Emptied so that no lookup data made before the rewrite is carried into the binding added
      // again.
      binding.columnIndex.clear();
      updateScope.addBinding(std::move(binding));
   }
   // The Map computes no column; it puts the Update below the select list as an ordinary input.
   std::unique_ptr<algebra::Operator> updated = std::make_unique<algebra::Map>(std::move(result), std::vector<algebra::Map::Column>{});
   result = analyzeTargetList(returning, updateScope, scope, std::move(updated), {});
   materializeReadsBeside(result, change, change.getRelationId());
}

}
