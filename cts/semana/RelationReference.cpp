// Named relation references: a relation name of FROM found in the catalog through the session's
// search path and turned into the scan that reads it, with its columns bound in the scope.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableSample.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/ExternalTableScan.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/transaction/Transaction.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

// Resolves a relation name from a FROM item into the operator that reads it and, on the scan paths
// here, adds a binding of its columns to the scope. analyzeRelationReference tries WITH queries,
// then local tables, then the catalog, and the kind of the entry found picks the helper that
// builds the scan. The search path is made on first use and kept for later lookups.
// analyzeTableSample does the same job for TABLESAMPLE, with a catalog lookup, a read check and a
// parse of size, bounds, seed and method. The column entries hold raw IU pointers taken from the
// new operator, so it is built first and has to live as long as the scope uses them.
void addSystemColumns(std::vector<Scope::ColumnEntry>& columns, const algebra::IU* tableOid, const algebra::IU* rowId,
   const algebra::IU* tupleFlags) {
   // Byte-wise name order; cmin, cmax, xmin and xmax all read the tuple flags.
   const std::array<std::pair<const char*, const algebra::IU*>, 6> systemColumns{{{"cmax", tupleFlags}, {"cmin", tupleFlags},
      {"ctid", rowId}, {"tableoid", tableOid}, {"xmax", tupleFlags}, {"xmin", tupleFlags}}};
   // The final true marks the entry hidden: ctid and the others resolve by name but stay out of
   // star expansion. They carry no origin, as no declared column stands behind them.
   for (const auto& [name, iu] : systemColumns) columns.push_back({name, iu, CollateInfo(), ColumnReference::none(), true});
}

namespace {

// The scan of the table with one column entry per table column, then the system columns. The
// table is latched while its columns are read.
std::unique_ptr<algebra::Operator> scanTable(Transaction& transaction, const Schema& schema, SchemaObjectId id, const std::string& name,
   std::vector<Scope::ColumnEntry>& columns) {
   // Names, types and collations are copied into parallel vectors, index i meaning the same column
   // in each, so that the scan can be built after the latch is gone.
   std::vector<std::string> columnNames;
   std::vector<Type> columnTypes;
   std::vector<CollateInfo> collations;
   uint32_t tableOid = 0;
   {
      // The inner block bounds the life of the latch; nothing read through table may be used after
      // it by reference.
      auto table = schema.getLocked<Relation>(transaction, id);
      tableOid = static_cast<uint32_t>(table->oid);
      for (uint32_t i = 0; i < table->attributes.size(); ++i) {
         const Column& column = table->attributes[i];
         columnNames.push_back(column.name);
         columnTypes.push_back(table->getColumnType(transaction, {&schema, id}, i));
         collations.push_back(CollateInfo::fromColumnDefinition(column));
      }
   }
   auto scan = std::make_unique<algebra::TableScan>(&transaction, &schema, id, name, columnNames, columnTypes);
   // Position i has to match in the names, the collations and the scan's values. It is also stored
   // in the origin, so the order of the attributes must be kept. The origin's last field is 0 for
   // tables and 1 for the columns of scanVirtualTable.
   for (uint32_t i = 0; i < columnNames.size(); ++i)
      columns.push_back({columnNames[i], scan->getValues()[i].iu.get(), collations[i], ColumnReference{static_cast<int32_t>(id), tableOid, i, 0}, false});
   // System columns go after the declared ones, so the first entries keep the attribute positions.
   addSystemColumns(columns, scan->getTableOid(), scan->getTid(), scan->getTupleFlags());
   return scan;
}

// The scan of the system table with its columns as the table declares them; tables that present
// themselves as views have no system columns.
std::unique_ptr<algebra::Operator> scanVirtualTable(const Schema& schema, SchemaObjectId id, const std::string& name,
   std::vector<Scope::ColumnEntry>& columns) {
   std::vector<std::string> columnNames;
   std::vector<Type> columnTypes;
   std::vector<bool> hidden;
   bool isView = false;
   // Fills the vectors and isView from the id, without a transaction or a latch. The loop below
   // indexes hidden by column position, so it must be as long as columnNames.
   VirtualTable::getTableSchema(id, columnNames, columnTypes, hidden, isView);
   auto scan = std::make_unique<algebra::VirtualTable>(&schema, id, name, columnNames, columnTypes);
   // Virtual table columns get a default collation and 0 in place of a table oid; whether star
   // expansion shows them is decided column by column through hidden.
   for (uint32_t i = 0; i < columnNames.size(); ++i)
      columns.push_back({columnNames[i], scan->getValues()[i].iu.get(), CollateInfo(), ColumnReference{static_cast<int32_t>(id), 0, i, 1}, hidden[i]});
   if (!isView) addSystemColumns(columns, scan->getTableOid(), scan->getTid(), scan->getTupleFlags());
   return scan;
}

}

// Stands in a source file that includes SchemaSearchPath.hpp, because delete needs the complete
// type to run the destructor.
void SemanticAnalysis::Impl::SearchPathDeleter::operator()(SchemaSearchPath* path) const { delete path; }

// Creates the search path at the first call and returns the same object afterwards. The session is
// demanded here and not earlier, so a reference answered by a WITH query returns before this check
// can fail.
SchemaSearchPath& SemanticAnalysis::Impl::getSearchPath() {
   if (!searchPath) {
      if (!transaction || !transaction->tryGetSession())
         throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
      // tryGetSession was tested just above, so getSession has a session to return. The unique
      // owner is searchPath; callers get a reference.
      searchPath.reset(new SchemaSearchPath(transaction->getSession()));
   }
   return *searchPath;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::scanLocalTable(const SemanticAnalysis::LocalTable& table, const std::string& name,
   Scope& scope) {
   std::vector<std::string> columnNames;
   std::vector<Type> columnTypes;
   for (const auto& [columnName, type] : table.columns) {
      columnNames.push_back(columnName);
      columnTypes.push_back(type);
   }
   // No catalog: the scan reads the owner's rows, by the table's identifier alone.
   auto scan = std::make_unique<algebra::TableScan>(nullptr, nullptr, table.id, name, columnNames, columnTypes);
   Scope::Binding binding;
   binding.name = name;
   for (uint32_t i = 0; i < columnNames.size(); ++i)
      binding.columns.push_back({columnNames[i], scan->getValues()[i].iu.get(), CollateInfo(), ColumnReference::none(), false});
   // Moving the binding leaves its IU pointers valid, since they point into the heap-allocated
   // scan, which the return below hands over without relocating it.
   scope.addBinding(std::move(binding));
   return scan;
}

// With reads false the name is not looked up among WITH queries and the privilege checks are
// skipped; the rest of the resolution is the same. The caller owns the returned operator, and a
// name that cannot be resolved raises an error at its place in the statement.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeRelationReference(const sqlparser::Node& name, Scope& scope, bool reads) {
   QualifiedName qualified = ASTHelper::getQualifiedName(&name, ASTHelper::NameKind::Qualified);
   // An unqualified name read by the query names a WITH query before any relation of the catalog.
   if (reads && qualified.schema.empty() && qualified.database.empty())
      if (const WithQuery* with = scope.findWithQuery(qualified.name)) {
         // Every read of a WITH query counts for the continuous-view rules, as a view's does.
         scope.countStreamReference();
         // The order of these tests matters. A name in a running iteration reads the iteration's
         // rows; a name that stands for its own body otherwise is an error; a stored result is
         // shared by its references; what is left is analysed anew at this place.
         if (with->iteration) return analyzeIterationReference(*with, qualified.name, name, scope);
         if (with->selfReference || with->seedReference) throwSelfReference(*with, name);
         if (with->shared) return scanSharedWithQuery(*with->shared, qualified.name, scope);
         return analyzeWithQuery(*with, qualified.name, name, scope);
      }
   // Tried before the catalog, so a local table hides a catalog relation that the same name would
   // find.
   if (std::optional<SemanticAnalysis::LocalTable> local = findLocalTable(qualified)) return scanLocalTable(*local, qualified.name, scope);
   // Lookups see the statement text only through the name's own range.
   auto notFound = [&]() -> std::unique_ptr<algebra::Operator> {
      throwObjectNotFound(qualified, SchemaEntryKind::Table);
   };
   // From here on a session is required, as getSearchPath throws without one.
   SchemaSearchPath& path = getSearchPath();
   // Keeps this value for a name without a schema, which leaves the choice of namespace to the
   // search path in lookup.
   QualifiedNamespaceId ns = noQualifiedNamespace;
   if (!qualified.schema.empty()) {
      ns = path.resolveNamespace(qualified.database, qualified.schema);
      // An unknown database or schema is reported like a missing table, with the full name as
      // written.
      if (!ns.catalog || ns.id == noSchemaObjectId) return notFound();
   }
   // Tables, views, virtual tables and external relations share one name class, so the lookup
   // yields a single entry and its kind is sorted out by the switch below.
   SchemaLookupResult found = path.lookup(ns, qualified.name, NameClass::Relation);
   if (!found.found()) return notFound();
   const Schema& schema = static_cast<const Schema&>(*found.ns.catalog);
   // The statement uses what it names: its compiled form latches it while it runs.
   referencedObjects.insert({&schema, static_cast<SchemaObjectId>(found.entry.id), found.entry.kind});
   // What an unqualified name means depends on the search path, so the namespace it resolved to is
   // recorded with it. A name with its schema written out does not need this.
   if (qualified.schema.empty() && qualified.database.empty()) recordNameResolution(qualified, schema, found.ns.id);
   std::string rendered = qualified.toString();
   Scope::Binding binding;
   // The schema found is stored even if the query left it out: FROM t, found in schema public, can
   // be read as t.x and as public.t.x.
   binding.schema = schema.getNamespaces()[found.ns.id].name;
   binding.name = qualified.name;
   // Tells apart relations of two attached databases that share schema and name;
   // Scope::containsBinding compares it.
   binding.database = &schema;
   std::unique_ptr<algebra::Operator> result;
   switch (found.entry.kind) {
      case SchemaEntryKind::Table: {
         // The member is held as a more general type, while the latch, the privilege check and the
         // scan need the run-time Transaction. Where the cast gives null the table cannot be
         // scanned and the analysis stops.
         auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
         if (!runTimeTransaction)
            throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
         // The object takes a non-const Schema pointer, hence the cast; here it serves to name the
         // relation for mayRead.
         CatalogObject object{const_cast<Schema*>(&schema), static_cast<SchemaObjectId>(found.entry.id), SchemaEntryKind::Table};
         // Checked before the scan is built, so a refused statement never latches the table for
         // its columns in scanTable.
         if (reads && !mayRead(*runTimeTransaction, object))
            throwAtNode(name, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", rendered));
         result = scanTable(*runTimeTransaction, schema, found.entry.id, qualified.name, binding.columns);
         break;
      }
      // Needs no run-time Transaction, because the columns come from getTableSchema and not from a
      // latched Relation.
      case SchemaEntryKind::VirtualTable: result = scanVirtualTable(schema, found.entry.id, qualified.name, binding.columns); break;
      case SchemaEntryKind::View: {
         auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
         CatalogObject object{const_cast<Schema*>(&schema), static_cast<SchemaObjectId>(found.entry.id), SchemaEntryKind::View};
         if (reads && runTimeTransaction && !mayRead(*runTimeTransaction, object))
            throwAtNode(name, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", rendered));
         // Leaves without reaching addBinding below: expandView is handed the scope together with
         // the schema and name to bind under, and binding.columns is still empty here.
         return expandView(schema, found.entry.id, binding.schema, binding.name, scope, name);
      }
      case SchemaEntryKind::ExternalTable: {
         auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
         if (!runTimeTransaction)
            throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
         CatalogObject object{const_cast<Schema*>(&schema), static_cast<SchemaObjectId>(found.entry.id), SchemaEntryKind::ExternalTable};
         if (reads && !mayRead(*runTimeTransaction, object))
            throwAtNode(name, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", rendered));
         // The helper fills binding.columns as scanTable does, so the shared addBinding below
         // serves both.
         result = scanExternalTable(*runTimeTransaction, schema, found.entry.id, binding.columns);
         break;
      }
      // A stream found under a plain name is refused, and the message shows the form that has to
      // be written instead.
      case SchemaEntryKind::ExternalStream:
         throwAtNode(name, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "external streams have to be qualified, i.e., 'external stream {0}'", rendered));
      // Catches the other kinds that the relation name class can yield but that no scan here can
      // read.
      default:
         throwAtNode(name, makeSqlstate("42804"),
            LocalizedString(semanticAnalysisModule, "{0} is neither a view, an external table, an external stream, nor a table, or virtual table",
               rendered));
   }
   // Reached for tables, virtual tables and external tables. The columns must be complete by now,
   // since addBinding builds the name indexes from them at once.
   scope.addBinding(std::move(binding));
   return result;
}


// Checks run from the name to the details: lookup, privilege, kind of relation, size, seed,
// method. The operator is built and the binding added at the very end, so an error on the way
// leaves the scope unchanged.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeTableSample(const sqlparser::Node& tableRef, Scope& scope) {
   const sqlparser::Node* name = tableRef.child(astql::TableRef::table);
   const sqlparser::Node* sample = tableRef.child(astql::TableRef::tablesample);
   // A missing child means a malformed tree and not a user's mistake, so it raises the invalid-AST
   // error instead of a message about TABLESAMPLE.
   if (!name || !sample || !sample->is(astql::TableSample::kind)) ASTHelper::throwInvalidAST();
   const sqlparser::Node* size = sample->child(astql::TableSample::size);
   const sqlparser::Node* method = sample->child(astql::TableSample::method);
   if (!size || !size->is(astql::SampleSize::kind) || !method) ASTHelper::throwInvalidAST();
   // Raises a syntax error at the whole table reference. The code after each call relies on it not
   // returning, as the casts to unsigned below show.
   auto refuse = [&](const char* message) -> void {
      throwAtNode(tableRef, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message));
   };

   QualifiedName qualified = ASTHelper::getQualifiedName(name, ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupRelation(qualified);
   const Schema& schema = static_cast<const Schema&>(*found.ns.catalog);
   std::string rendered = qualified.toString();
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!runTimeTransaction) throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
   CatalogObject object{const_cast<Schema*>(&schema), static_cast<SchemaObjectId>(found.entry.id), found.entry.kind};
   // Comes before the test of the kind, so a relation that may not be read gives 42501 whether or
   // not it could be sampled.
   if (!mayRead(*runTimeTransaction, object))
      throwAtNode(*name, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", rendered));
   if (found.entry.kind != SchemaEntryKind::Table)
      throwAtNode(tableRef, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'{0}' must be a base table for TABLESAMPLE", rendered));

   // The size is read from its literal's text, so that 10 and 10.0 and '10' mean the same.
   const sqlparser::Node* sizeLiteral = size->child(astql::SampleSize::size);
   if (!sizeLiteral) ASTHelper::throwInvalidAST();
   // The size arrives either wrapped in a Literal node or as the text node itself; both lead to
   // the same text.
   const sqlparser::Node* sizeText = sizeLiteral->is(astql::Literal::kind) ? sizeLiteral->child(astql::Literal::value) : sizeLiteral;
   std::string text = sizeText ? ASTHelper::getLiteralText(sizeText) : std::string();
   // Both forms of size pass through double, which holds each whole number exactly up to 2^53; a
   // larger row count such as 9007199254740993 has no exact double.
   double amount = SqlValue::fromString(std::move(text), false, Type(TypeTag::Varchar, false))
                      .castTo(Type(TypeTag::Double, false), ErrorHandling::Trap)
                      .getDoubleValue();
   const Type bigint(TypeTag::BigInt, false);
   // Shared by the limits and the seed: the expression is analysed as BIGINT without being given
   // this scope, then evaluated to a constant. The caller passes the error message and does its
   // own range check.
   auto evaluateBound = [&](const sqlparser::Node& bound, const char* message) {
      auto value = analyzeStandaloneExpression(bound, bigint, nullptr, static_cast<uint8_t>(Scope::Mode::Block));
      return evaluateIntegerConstant(*value, LocalizedString(semanticAnalysisModule, message), nullptr);
   };
   BoundedQuantity quantity;
   // PERCENT becomes a fraction with row bounds: 25 is stored as 0.25, with 0 and unbounded where
   // no limit is written.
   if (size->variant() == astql::SampleSize::Percent) {
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too. Both 0 and 100 pass.
      if (!(amount >= 0 && amount <= 100)) refuse("TABLESAMPLE method requires a numeric sample size PERCENT parameter in [0.0;100.0]");
      uint64_t minimum = 0, maximum = BoundedQuantity::unbounded;
      if (const sqlparser::Node* limit = size->child(astql::SampleSize::limit)) {
         if (!limit->is(astql::SampleLimit::kind)) ASTHelper::throwInvalidAST();
         if (const sqlparser::Node* lower = limit->child(astql::SampleLimit::min)) {
            int64_t value = evaluateBound(*lower, "TABLESAMPLE lower limit must be numeric value");
            // Tested before the cast to unsigned, which would turn -1 into 18446744073709551615.
            // Zero passes.
            if (value < 0) refuse("TABLESAMPLE bounds must be positive integers");
            minimum = static_cast<uint64_t>(value);
         }
         if (const sqlparser::Node* upper = limit->child(astql::SampleLimit::max)) {
            int64_t value = evaluateBound(*upper, "TABLESAMPLE upper limit must be numeric value");
            if (value < 0) refuse("TABLESAMPLE bounds must be positive integers");
            maximum = static_cast<uint64_t>(value);
            // Needed only once an upper bound is given. Equal bounds are accepted: 5 and 5 pass, 6
            // and 5 do not.
            if (maximum < minimum) refuse("TABLESAMPLE lower bound must be smaller or equal to the upper bound");
         }
      }
      // A zero fraction is kept as +0.0, whatever sign its text had.
      quantity = BoundedQuantity::relative(amount == 0 ? 0.0 : amount / 100, minimum, maximum);
   } else {
      // 2^64 itself is the first double that no 64-bit count holds.
      if (!(amount >= 0 && amount < 18446744073709551616.0) || std::floor(amount) != amount)
         refuse("TABLESAMPLE method requires a positive integer sample size ROWS parameter");
      // The checks above make this cast exact: the amount is whole, not negative and below 2^64,
      // so 100.0 becomes 100 while 10.5 was refused.
      quantity = BoundedQuantity::absolute(static_cast<uint64_t>(amount));
   }
   // Stays empty when no seed is written, which keeps that case apart from a seed of 0. Negative
   // seeds are accepted.
   std::optional<int64_t> seed;
   if (const sqlparser::Node* repeatable = sample->child(astql::TableSample::seed)) seed = evaluateBound(*repeatable, "TABLESAMPLE seed must be a numeric value");

   // A qualified method name is compared as it renders, and so matches neither method.
   std::string methodName;
   // The method arrives either as plain text or as a function name with optional qualifiers.
   if (!method->is(astql::FunctionName::kind)) {
      methodName = ASTHelper::getText(method);
   } else {
      QualifiedName written = ASTHelper::getFunctionName(method);
      methodName = written.schema.empty() && written.database.empty() ? written.name : written.toString();
   }
   algebra::TableSample::Method samplingMethod;
   // The comparison is byte for byte, so the name has to arrive in lower case to match.
   if (methodName == "bernoulli") samplingMethod = algebra::TableSample::Method::Bernoulli;
   else if (methodName == "system") samplingMethod = algebra::TableSample::Method::System;
   else throwAtNode(tableRef, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "TABLESAMPLE method '{0}' is not supported", methodName));

   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // Built before the binding, whose column entries point to the IUs of its attributes.
   auto result = std::make_unique<algebra::TableSample>(runTimeTransaction, algebra::TableId{&schema, id}, samplingMethod, quantity, seed);
   Scope::Binding binding;
   binding.schema = schema.getNamespaces()[found.ns.id].name;
   binding.name = qualified.name;
   {
      // The table is latched for its oid and collations, while names and IUs come from the
      // operator. The loop pairs the two by index, so the operator's attributes must follow the
      // order of the table's. System columns are not bound here.
      auto table = schema.getLocked<Relation>(*runTimeTransaction, id);
      auto tableOid = static_cast<uint32_t>(table->oid);
      const auto& attributes = result->getAttributes();
      for (uint32_t i = 0; i < attributes.size(); ++i)
         binding.columns.push_back({attributes[i].name, attributes[i].iu.get(), CollateInfo::fromColumnDefinition(table->attributes[i]),
            ColumnReference{static_cast<int32_t>(id), tableOid, i, 0}, false});
   }
   scope.addBinding(std::move(binding));
   return result;
}

}
