// DELETE and TRUNCATE statements: the Delete of the rows a scan of the target table (a stored table, or a
// script's table variable) finds, joined with the USING items and filtered by WHERE, with the RETURNING list
// over the deleted rows;
// TRUNCATE is checked on its own and then analysed as an unfiltered DELETE of its one table.
#include "cts/semana/WritableCatalog.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>

namespace norda {

// Turns a DELETE or TRUNCATE parse tree into an operator tree built around a Delete. The target is
// resolved and checked first; its scan is then joined with the USING items and filtered by WHERE,
// with all names bound in one scope local to the delete. RETURNING stacks a target list on the
// Delete and publishes its columns in the caller's scope. TRUNCATE makes its own checks, then
// builds a synthetic DELETE node and passes it through the same path, so the delete checks apply
// to it too.
void SemanticAnalysis::Impl::analyzeDelete(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& deletion, Scope& scope) {
   // Starts again from the declared types, because analysing parameters grows and refines this
   // list.
   parameterTypes = declaredParameterTypes;
   Scope deleteScope(Scope::Mode::Block, nullptr);
   // WITH comes first because the USING items, WHERE and RETURNING are analysed against this scope
   // and may name its queries.
   if (const sqlparser::Node* with = deletion.child(astql::DeleteStatement::with)) analyzeWithClause(*with, deleteScope);
   const sqlparser::Node* target = deletion.child(astql::DeleteStatement::relation);
   if (!target || !target->is(astql::RelationAlias::kind) || !target->child(astql::RelationAlias::relation)) ASTHelper::throwInvalidAST();
   const sqlparser::Node& relation = *target->child(astql::RelationAlias::relation);
   QualifiedName name = ASTHelper::getQualifiedName(&relation, ASTHelper::NameKind::Qualified);
   // A table the owner declares is no catalog object: no latch, privilege, key or dependency applies to it.
   const bool local = findLocalTable(name).has_value();
   // Stays null for a script's table variable; the null skips the catalog checks below and is
   // carried into the TableId.
   const Schema* schema = nullptr;
   if (!local) {
      SchemaLookupResult found = lookupRelation(name);
      if (found.entry.kind != SchemaEntryKind::Table)
         throwAtNode(deletion, makeSqlstate("55000"),
            LocalizedString(semanticAnalysisModule, "cannot delete from \"{0}\" since it is not a table", name.name));
      schema = &static_cast<const Schema&>(*found.ns.catalog);
   }
   std::unique_ptr<algebra::Operator> input = analyzeRelationReference(relation, deleteScope, false);
   // Renamed before USING adds its bindings, so in DELETE FROM t AS a USING u the name u is kept.
   if (const sqlparser::Node* alias = target->child(astql::RelationAlias::alias)) deleteScope.renameBindings(ASTHelper::getText(alias));
   // The downcast below relies on this test, since a relation reference may also produce another
   // operator.
   if (input->getKind() != algebra::OperatorKind::TableScan)
      throwAtNode(deletion, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "\"{0}\" must be a base table in delete", name.name));
   const auto& scan = static_cast<const algebra::TableScan&>(*input);
   const uint32_t tableId = scan.getRelationId();
   if (schema) {
      requireWritableCatalog(this->transaction, *schema);
      RuntimeQualifiedSchemaObjectId object{schema, tableId, SchemaEntryKind::Table};
      if (!hasPrivileges(static_cast<Transaction&>(*transaction), {const_cast<Schema*>(schema), object.id, object.kind}, DeletePrivilege))
         throwAtNode(deletion, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to delete from {0}", name.toString()));
      // Recorded after the privilege check, so a refused delete notes neither the table nor its
      // data here.
      statementContext->referencedObjects.insert(object);
      statementContext->indirectDependencies.insert({schema, object.id, SchemaEntryKind::TableData});
   }
   // Read while the scan is at hand; moving input into the join hands over ownership without
   // relocating the scan or its IU.
   const algebra::IU* tid = scan.getTid();

   const sqlparser::Node* where = deletion.child(astql::DeleteStatement::where);
   if (where && where->is(astql::CurrentOf::kind))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "CURRENT OF in delete not implemented yet"));
   if (const sqlparser::Node* usingItems = deletion.child(astql::DeleteStatement::usingSpec)) {
      std::unique_ptr<algebra::Operator> items = analyzeFromClause(*usingItems, deleteScope);
      // The constant true pairs every target row with every USING row and leaves the matching to
      // WHERE. A target row that matches two USING rows therefore arrives twice with the same tid.
      input = std::make_unique<algebra::Join::Inner>(std::move(input), std::move(items), algebra::Const::createBool(true));
   }
   if (where) input = analyzeWhere(*where, deleteScope, std::move(input));
   auto change = std::make_unique<algebra::Delete>(algebra::TableId{schema, tableId}, name.name, std::move(input), tid);
   // Keeps the Delete reachable after its ownership passes to result and then into the Map.
   const algebra::Delete& removal = *change;
   result = std::move(change);

   const sqlparser::Node* returning = deletion.child(astql::DeleteStatement::returning);
   if (!returning) return;
   statementContext->producesRows = 1;
   // A Map without columns adds nothing to the rows; it only puts an operator between the Delete
   // and the target list.
   std::unique_ptr<algebra::Operator> deleted = std::make_unique<algebra::Map>(std::move(result), std::vector<algebra::Map::Column>{});
   result = analyzeTargetList(returning, deleteScope, scope, std::move(deleted), {});
   // Comes last because subqueries in RETURNING can add further scans to the tree.
   materializeReadsBeside(result, removal, algebra::TableId{schema, tableId});
}

// Refuses the unsupported forms before any catalog lookup. The synthetic DELETE has no RETURNING,
// so scope is left untouched.
void SemanticAnalysis::Impl::analyzeTruncate(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& truncate, Scope& scope) {
   if (truncate.child(astql::TruncateStatement::restartseqs))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "restarting sequences in truncate not implemented yet"));
   const sqlparser::Node* behavior = truncate.child(astql::TruncateStatement::behavior);
   if (behavior && behavior->variant() == astql::DropBehavior::Cascade)
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "CASCADE in truncate not implemented yet"));
   ASTHelper::ListIterator iterator;
   ASTHelper::listBegin(iterator, truncate.child(astql::TruncateStatement::relations));
   sqlparser::Node* relation = iterator.entry ? const_cast<sqlparser::Node*>(ASTHelper::listValue(iterator)) : nullptr;
   if (!relation) ASTHelper::throwInvalidAST();
   ASTHelper::listNext(iterator);
   // An entry left after one step means a second table, as in TRUNCATE a, b.
   if (iterator.entry) ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "only one table supported in TRUNCATE"));
   // Lives on the stack and is pointed to by the DELETE node below, so it must outlast the call to
   // analyzeDelete.
   SyntheticNode<2> target(astql::RelationAlias::kind, 0, {relation, nullptr});

   QualifiedName name = ASTHelper::getQualifiedName(relation, ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupRelation(name);
   RuntimeQualifiedSchemaObjectId object{static_cast<const Schema*>(found.ns.catalog), static_cast<SchemaObjectId>(found.entry.id),
      found.entry.kind};
   // Tested before the kind, so a user without the privilege gets the permission error even for a
   // name that is not a table.
   if (!hasPrivileges(static_cast<Transaction&>(*transaction), {const_cast<Schema*>(object.schema), object.id, object.kind}, TruncatePrivilege))
      throwAtNode(truncate, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to truncate {0}", name.toString()));
   if (found.entry.kind != SchemaEntryKind::Table)
      throwAtNode(*relation, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "{0} is not a table", name.toString()));
   refuseTruncateOfReferencedTable(static_cast<Transaction&>(*transaction), *object.schema, object.id);
   // Only the target slot is filled: no WITH, USING, WHERE or RETURNING, hence every row of the
   // scan.
   SyntheticNode<5> deletion(astql::DeleteStatement::kind, 0, {nullptr, &target.node, nullptr, nullptr, nullptr});
   analyzeDelete(result, deletion.node, scope);
}

}
