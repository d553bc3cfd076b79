// Relations whose rows come from outside the database: the file of an external table, the files
// pushed into an external stream and a server file named in FROM, each read through the scan of
// its format; a file named in FROM also gets the statistics its format knows and the keys they prove.
#include "cts/semana/ExternalTableScan.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "cts/semana/FileTableReference.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

// Fixed at start-up: a plan's keys must not change between the statements of one server's life.
Setting<bool> externalTablePrimaryKeyInference(0, "external_table_pk_inferral", "Use first unique column as primary key in external table scans?", true);

// Walks schema and statistics in step, so statistics.columns must follow the order of
// schema.columns, and the loop stops at the shorter of the two. With unique flags no, yes, yes and
// firstIsPrimary set, primaryKey becomes {1} and uniqueKeys {{2}}; without firstIsPrimary,
// uniqueKeys becomes {{1}, {2}}. Keys are appended and nothing is cleared, so the schema has to
// arrive without keys, as analyzeExternalTableSchema and the inferring branch leave it.
void deriveFileTableKeys(ExternalTableSchema& schema, const ExternalTableStatistics& statistics, bool firstIsPrimary) {
   if (!statistics.valid) return;
   // Starting as taken when no primary key is wanted sends every unique column down the uniqueKeys
   // branch without a second test in the loop.
   bool primaryTaken = !firstIsPrimary;
   for (uint32_t position = 0; position < schema.columns.size() && position < statistics.columns.size(); ++position) {
      if (!statistics.columns[position].unique) continue;
      if (!primaryTaken) {
         schema.primaryKey.push_back(position);
         primaryTaken = true;
      } else {
         schema.uniqueKeys.push_back({position});
      }
   }
}

namespace {

// What a scan needs of an external relation, copied while its entry is latched.
struct ExternalDescription {
   // The three fields are filled by position from braces in this order, so a new or moved field
   // must be matched in scanExternalTable, analyzeStreamReference and analyzeFileTable.
   std::string name;
   ExternalFormatOptions options;
   std::vector<Column> columns;
};

// The common end of all three kinds of relation: it turns a description and a source into the scan
// and appends one scope entry per column. Streams pass neither statistics nor a key, catalog
// tables pass statistics only, and files named in FROM pass both. The entries hold plain pointers
// to IUs that the scan's values own, so they are good only while the returned scan lives.
std::unique_ptr<algebra::Operator> buildScan(ExternalDescription description, std::unique_ptr<algebra::ExternalFormatSource> source,
   std::vector<Scope::ColumnEntry>& entries, ExternalTableStatistics statistics = {}, std::vector<uint32_t> primaryKey = {}) {
   std::vector<algebra::ValueColumn> columns;
   // The columns go in with a null IU; the entries below take theirs from the values of the
   // finished scan, which is why they cannot be filled before createScan.
   for (const Column& column : description.columns) columns.push_back({nullptr, column.name, column.type});
   // Name, options and column descriptions are handed over without a move because the loop below
   // still reads description.columns for names and collations.
   std::unique_ptr<algebra::ExternalFormatScan> scan = ExternalFormatLogic::forFormat(description.options.format)
      .createScan(description.name, std::move(source), std::move(columns), description.options, std::move(statistics), std::move(primaryKey));
   // Entry i pairs description column i with scan value i, so this relies on the scan keeping its
   // values in the order of the columns it was given.
   for (size_t i = 0; i < description.columns.size(); ++i)
      entries.push_back({description.columns[i].name, scan->getValues()[i].iu.get(), CollateInfo::fromColumnDefinition(description.columns[i]),
         ColumnReference{-1, 0, 0, 0}, false});
   return scan;
}

// The columns a file reference's SCHEMA (...) list defines: names, types and, of the constraints,
// only NULL, NOT NULL and COLLATE, since a file's rows are only read.
std::vector<Column> definedColumns(SemanticAnalysis::Impl& analysis, const sqlparser::Node& definitions) {
   // Filled in list order. A column is appended only after its constraints are read, so the
   // duplicate test compares a name with the earlier columns and not with itself.
   std::vector<Column> columns;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, &definitions); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* definition = ASTHelper::listValue(iterator);
      if (!definition || !definition->is(astql::ColumnDef::kind)) ASTHelper::throwInvalidAST();
      const sqlparser::Node* typeName = definition->child(astql::ColumnDef::type);
      if (!typeName) ASTHelper::throwInvalidAST();
      // Each column starts out nullable whatever its type name gives; a NOT NULL among the
      // constraints below is what takes that away.
      Column column(ASTHelper::getLiteralText(definition->child(astql::ColumnDef::name)),
         analysis.analyzeTypeName(*typeName, 0, nullptr).withNullable(true));
      // A repeated name is refused before its options or constraints are looked at.
      for (const Column& earlier : columns)
         if (earlier.name == column.name)
            analysis.throwAtNode(*definition, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "duplicate columns '{0}'", column.name));
      if (definition->child(astql::ColumnDef::options))
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "column options not implemented yet"));
      // Set by NULL and NOT NULL alike, so a column can carry only one of the two, once. It is
      // declared inside the loop and therefore starts afresh for each column.
      bool nullSeen = false;
      ASTHelper::ListIterator constraints;
      for (ASTHelper::listBegin(constraints, definition->child(astql::ColumnDef::qualifier)); constraints.entry; ASTHelper::listNext(constraints)) {
         const sqlparser::Node* constraint = ASTHelper::listValue(constraints);
         if (!constraint || !constraint->is(astql::ColumnConstraint::kind)) ASTHelper::throwInvalidAST();
         switch (constraint->variant()) {
            case astql::ColumnConstraint::Collate: {
               const sqlparser::Node* name = constraint->child(astql::ColumnConstraint::arg);
               if (!name) ASTHelper::throwInvalidAST();
               // A later COLLATE replaces an earlier one.
               column.collate = CollateInfo::ofColumnDefinition(*name, column.type, std::string_view(typeName->begin, typeName->end));
               break;
            }
            case astql::ColumnConstraint::NotNull:
            case astql::ColumnConstraint::Null:
               if (nullSeen) RuntimeException::throwConflictingNullConstraints(column.name);
               // One line serves both cases: the variant Null gives a nullable type, and NotNull,
               // the only other variant that gets here, a type that is not nullable.
               column.type = column.type.withNullable(constraint->variant() == astql::ColumnConstraint::Null);
               nullSeen = true;
               break;
            case astql::ColumnConstraint::Default:
               // There is no break here or after the next group because the call raises and
               // control does not come back.
               ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "default values not implemented yet"));
            case astql::ColumnConstraint::Deferrable:
            case astql::ColumnConstraint::NotDeferrable:
            case astql::ColumnConstraint::Deferred:
            case astql::ColumnConstraint::Immediate:
               ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "constraint options not implemented yet"));
            default:
               // Keys and checks cannot be enforced on rows that are only read.
               analysis.throwAtNode(*definition, makeSqlstate("42601"),
                  LocalizedString(semanticAnalysisModule, "only NOT NULL constraints are allowed for raw file scanning"));
         }
      }
      columns.push_back(std::move(column));
   }
   return columns;
}

// The binding name of a file: its path after the last "/", cut before the first ".".
std::string fileBindingName(const std::string& path) {
   // The directory part goes first, so that dots in directory names do not matter:
   // "/data/v1.2/orders.csv.gz" leaves "orders.csv.gz" here and "orders" after the next line. A
   // path without a "/" is taken whole.
   std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
   // Without a dot, find gives npos and substr keeps the whole name. A file name that begins with
   // a dot gives an empty binding name.
   return base.substr(0, base.find('.'));
}

}

// Copies what it needs from the latched catalog entry, checks the stored path again, lets the
// format open the file and gather statistics, and then builds the scan. The statistics go to the
// scan as they are: unlike analyzeFileTableReference, this path derives no keys from them. The
// caller receives the column entries through columns and makes any binding itself.
std::unique_ptr<algebra::Operator> scanExternalTable(Transaction& transaction, const Schema& schema, SchemaObjectId id,
   std::vector<Scope::ColumnEntry>& columns) {
   ExternalDescription description;
   std::string fileName;
   {
      // The latch is held by this local, so the enclosing block ends it before the path is
      // resolved and the file is touched. Everything used later has to be copied out inside the
      // block.
      auto table = schema.getLocked<ExternalTable>(transaction, id);
      description = {table->name, table->options, table->attributes};
      fileName = table->fileName;
   }
   // The path rules may have changed since the table was made: its file is read only while they admit it.
   fileName = resolveExternalFilePath(fileName).string();
   // The statistics are asked for by column name, so the names are collected in column order
   // first, before description is moved into buildScan.
   std::vector<std::string> names;
   for (const Column& column : description.columns) names.push_back(column.name);
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(description.options.format);
   // One handle serves both the statistics here and the scan, which receives it at the end through
   // setSharedHandle.
   std::shared_ptr<void> connection = logic.retrieveConnection(fileName, description.options);
   ExternalTableStatistics statistics = logic.gatherStatistics(fileName, description.options, names, connection);
   // This moves the path away, so the connection and the statistics, which both need it, have to
   // come first.
   auto source = std::make_unique<algebra::FileSource>(std::move(fileName), false, 0);
   std::unique_ptr<algebra::Operator> scan = buildScan(std::move(description), std::move(source), columns, std::move(statistics));
   // The cast holds because buildScan always returns the ExternalFormatScan it made, only typed as
   // the base class. A change to what buildScan returns must be carried through here and in
   // analyzeFileTable.
   static_cast<algebra::ExternalFormatScan&>(*scan).setSharedHandle(std::move(connection));
   return scan;
}

// Resolves the name to a catalog entry, checks privilege and kind, copies the entry under its
// latch and builds a scan over a StreamSource. The source refers to the stream by schema and id,
// and the binding takes the stream's catalog name; an alias is applied later by analyzeTableRef.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeStreamReference(const sqlparser::Node& stream, Scope& scope) {
   if (!stream.is(astql::ExternalStream::kind)) ASTHelper::throwInvalidAST();
   // Counted before any check, for the continuous-view rules of the enclosing blocks.
   scope.countStreamReference();
   const sqlparser::Node* from = stream.child(astql::ExternalStream::from);
   QualifiedName name = ASTHelper::getQualifiedName(from, ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupSchemaObject(name, NameClass::Relation);
   if (!found.found()) throwObjectNotFound(name, SchemaEntryKind::ExternalStream);
   // Privileges and the latched read both need a run-time Transaction, while the member has a more
   // general type; when it is no such transaction, the analysis ends with an error.
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!runTimeTransaction) throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
   const Schema& schema = static_cast<const Schema&>(*found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // Tested before the kind, so a role without the select privilege gets the permission error even
   // when the name belongs to some other kind of relation.
   if (!hasPrivileges(*runTimeTransaction, {const_cast<Schema*>(&schema), id, found.entry.kind}, SelectPrivilege))
      throwAtNode(stream, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", name.toString()));
   // This has to come before getLocked<ExternalStream> below, which takes it for granted that the
   // id belongs to a stream.
   if (found.entry.kind != SchemaEntryKind::ExternalStream) throwWrongObjectKind(name, SchemaEntryKind::ExternalStream);

   ExternalDescription description;
   {
      auto entry = schema.getLocked<ExternalStream>(*runTimeTransaction, id);
      description = {entry->name, entry->options, entry->columns};
   }
   // The marker value stays in place when the reference gives no hint, so the source can tell "not
   // given" from a hint of any size.
   double hint = algebra::StreamSource::noCardinalityHint;
   if (const sqlparser::Node* given = stream.child(astql::ExternalStream::hint))
      hint = static_cast<double>(ASTHelper::getUnsignedIntegerConstant(given));
   // The name is copied here and into the binding before description is moved into buildScan;
   // moving it earlier would leave both with an emptied string.
   auto source = std::make_unique<algebra::StreamSource>(description.name, algebra::StreamSource::StreamId{&schema, id}, hint);
   Scope::Binding binding;
   binding.name = description.name;
   std::unique_ptr<algebra::Operator> scan = buildScan(std::move(description), std::move(source), binding.columns);
   // Added last because buildScan fills binding.columns, and the binding is moved into the scope.
   scope.addBinding(std::move(binding));
   return scan;
}

// Settles everything about a file before its scan exists: format, options, handle, columns,
// statistics and keys, in that order, since each step uses the results of earlier ones. The handle
// opened for the file is used for inferring the schema and gathering statistics and is then
// returned, so that the scan can go on with it.
FileTableReference SemanticAnalysis::Impl::analyzeFileTableReference(const std::string& path, FileTableSchemaSpec schemaSpec,
   const sqlparser::Node* options, const sqlparser::Node* fileName) {
   FileTableReference result;
   ExternalFormat format = ExternalFormatLogic::determineFormat(options, nullptr, &path, isRestrictedSession());
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(format);
   ExternalFormatLogic::ParsedOptions parsed = logic.parseOptions(false, options, nullptr);
   result.connection = logic.retrieveConnection(path, parsed.options);
   // An explicit schema with a null node is valid and gives no columns; it does not fall back to
   // inference. That is why the flag is tested and not the node.
   if (schemaSpec.explicitSchema) {
      result.schema = analyzeExternalTableSchema(schemaSpec.node);
   } else {
      std::optional<std::vector<ExternalFormatColumn>> inferred = logic.inferSchema(path, parsed.options, result.connection);
      if (!inferred) {
         LocalizedString message(semanticAnalysisModule,
            "File table references of type {0} cannot have its schema inferred. Please specify schema explicitly.",
            enumMapperOf(format).nameOf(static_cast<int32_t>(format)));
         // The error points at the options if there are any, otherwise at the file name. A caller
         // that passes neither node gets the same message without a position.
         if (options || fileName) throwAtNode(options ? *options : *fileName, makeSqlstate("42601"), std::move(message));
         throw RuntimeException(makeSqlstate("42601"), std::move(message));
      }
      for (ExternalFormatColumn& column : *inferred) result.schema.columns.emplace_back(std::move(column.name), column.type);
   }
   // The format checks take name and type pairs and the statistics take names only, so both lists
   // are drawn from the final columns, whether these were written or inferred.
   std::vector<ExternalFormatColumn> checked;
   std::vector<std::string> names;
   for (const Column& column : result.schema.columns) {
      checked.push_back({column.name, column.type});
      names.push_back(column.name);
   }
   // Only a written schema is checked against the schema options; inferred columns have a check of
   // their own that does not take them.
   if (schemaSpec.explicitSchema)
      logic.checkSchema(parsed.schemaOptions.get(), checked, parsed.options);
   else
      logic.checkInferredSchema(checked, parsed.options);
   // Moved only after the checks have read parsed.options; from here on result.options is the one
   // to use.
   result.options = std::move(parsed.options);
   result.statistics = logic.gatherStatistics(path, result.options, names, result.connection);
   // Needs the statistics gathered from names in schema order, because the keys are recorded as
   // column positions.
   deriveFileTableKeys(result.schema, result.statistics, externalTablePrimaryKeyInference.get());
   return result;
}

// The node's form decides the source: null gives no columns, a list is read as column definitions,
// and anything else is taken as the name of a table. In all three cases the keys stay empty.
ExternalTableSchema SemanticAnalysis::Impl::analyzeExternalTableSchema(const sqlparser::Node* schema) {
   ExternalTableSchema result;
   if (!schema) return result;
   if (schema->is(astql::ListEntry::kind)) {
      result.columns = definedColumns(*this, *schema);
      return result;
   }
   // LIKE: the columns of a table as they are now.
   QualifiedName name = ASTHelper::getQualifiedName(schema, ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupRelation(name);
   if (found.entry.kind != SchemaEntryKind::Table) throwWrongObjectKind(name, SchemaEntryKind::Table);
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!runTimeTransaction) throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
   // The entry stays latched until the function returns, which covers the copy of its columns on
   // the next line. Types and collations come along with the columns; the table's keys do not.
   auto table = static_cast<const Schema*>(found.ns.catalog)->getLocked<Relation>(*runTimeTransaction, static_cast<SchemaObjectId>(found.entry.id));
   result.columns = table->attributes;
   return result;
}

// Checks the role, resolves the path, has analyzeFileTableReference work out the columns and keys,
// and then builds the scan and its binding. For '/data/orders.csv' the binding is called orders
// until an alias renames it.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeFileTable(const sqlparser::Node& fileTable, Scope& scope) {
   if (!fileTable.is(astql::FileTable::kind)) ASTHelper::throwInvalidAST();
   // Nothing of the reference is looked at before the role is.
   if (!actsAsSuperuser())
      throwAtNode(fileTable, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "accessing files requires superuser privileges"));
   const sqlparser::Node* from = fileTable.child(astql::FileTable::from);
   if (!from) ASTHelper::throwInvalidAST();
   std::string path = resolveFileName(*from);
   const sqlparser::Node* schema = fileTable.child(astql::FileTable::schema);
   // Whether a schema node is present decides between a written schema and inference. The file
   // name node goes along only as the place for error messages.
   FileTableReference reference = analyzeFileTableReference(path, {schema, schema != nullptr}, fileTable.child(astql::FileTable::options), from);

   Scope::Binding binding;
   binding.name = fileBindingName(path);
   // Only the primary key reaches the scan, whose estimates and dependencies read it.
   std::unique_ptr<algebra::Operator> scan =
      buildScan({binding.name, std::move(reference.options), std::move(reference.schema.columns)}, std::make_unique<algebra::FileSource>(path, false, 0),
         binding.columns, std::move(reference.statistics), std::move(reference.schema.primaryKey));
   // Hands the handle used during analysis on to the scan, which from then on shares in keeping it
   // alive.
   static_cast<algebra::ExternalFormatScan&>(*scan).setSharedHandle(std::move(reference.connection));
   scope.addBinding(std::move(binding));
   return scan;
}

}
