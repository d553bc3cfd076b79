// Relations whose rows come from outside the database: the file of an external table and the
// files pushed into an external stream, each read through the scan of its format.
#include "cts/semana/ExternalTableScan.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/ExternalFormatScan.hpp"
#include "cts/algebra/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

CollateInfo declaredCollation(const Column& column) {
   if (column.collate.empty()) return {};
   return {column.collate, CollateInfo::Derivation::Implicit};
}

// What a scan needs of an external relation, copied while its entry is latched.
struct ExternalDescription {
   std::string name;
   ExternalFormatOptions options;
   std::vector<Column> columns;
};

std::unique_ptr<algebra::Operator> buildScan(ExternalDescription description, std::unique_ptr<algebra::ExternalFormatSource> source,
   std::vector<Scope::ColumnEntry>& entries) {
   std::vector<algebra::ValueColumn> columns;
   for (const Column& column : description.columns) columns.push_back({nullptr, column.name, column.type});
   std::unique_ptr<algebra::ExternalFormatScan> scan = ExternalFormatLogic::forFormat(description.options.format)
      .createScan(description.name, std::move(source), std::move(columns), description.options, ExternalTableStatistics(), {});
   for (size_t i = 0; i < description.columns.size(); ++i)
      entries.push_back({description.columns[i].name, scan->getValues()[i].iu.get(), declaredCollation(description.columns[i]),
         ColumnReference{-1, 0, 0, 0}, false});
   return scan;
}

}

std::unique_ptr<algebra::Operator> scanExternalTable(Transaction& transaction, const Schema& schema, SchemaObjectId id,
   std::vector<Scope::ColumnEntry>& columns) {
   ExternalDescription description;
   std::string fileName;
   {
      auto table = schema.getLocked<ExternalTable>(transaction, id);
      description = {table->name, table->options, table->attributes};
      fileName = table->fileName;
   }
   // The path rules may have changed since the table was made: its file is read only while they admit it.
   fileName = resolveExternalFilePath(fileName).string();
   auto source = std::make_unique<algebra::FileSource>(std::move(fileName), false, 0);
   return buildScan(std::move(description), std::move(source), columns);
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeStreamReference(const sqlparser::Node& stream, Scope& scope) {
   if (!stream.is(astql::ExternalStream::kind)) ASTHelper::throwInvalidAST();
   const sqlparser::Node* from = stream.child(astql::ExternalStream::from);
   QualifiedName name = ASTHelper::getQualifiedName(from, ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupSchemaObject(name, NameClass::Relation);
   if (!found.found()) throwObjectNotFound(name, SchemaEntryKind::ExternalStream);
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!runTimeTransaction) throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
   const Schema& schema = static_cast<const Schema&>(*found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   if (!hasPrivileges(*runTimeTransaction, {const_cast<Schema*>(&schema), id, found.entry.kind}, SelectPrivilege))
      throwAtNode(stream, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", name.toString()));
   if (found.entry.kind != SchemaEntryKind::ExternalStream) throwWrongObjectKind(name, SchemaEntryKind::ExternalStream);

   ExternalDescription description;
   {
      auto entry = schema.getLocked<ExternalStream>(*runTimeTransaction, id);
      description = {entry->name, entry->options, entry->columns};
   }
   double hint = algebra::StreamSource::noCardinalityHint;
   if (const sqlparser::Node* given = stream.child(astql::ExternalStream::hint))
      hint = static_cast<double>(ASTHelper::getUnsignedIntegerConstant(given));
   auto source = std::make_unique<algebra::StreamSource>(description.name, algebra::StreamSource::StreamId{&schema, id}, hint);
   Scope::Binding binding;
   binding.name = description.name;
   std::unique_ptr<algebra::Operator> scan = buildScan(std::move(description), std::move(source), binding.columns);
   scope.addBinding(std::move(binding));
   return scan;
}

}
