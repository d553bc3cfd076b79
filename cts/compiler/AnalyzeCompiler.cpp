// Compiling ANALYZE: without a name every table of the default database, with one the table or
// buffered external stream it names, its column list only checked.
#include "cts/compiler/AnalyzeStatement.hpp"
#include "cts/compiler/Compiler.hpp"

#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

using sqlparser::Node;

// Turns a parsed ANALYZE into an AnalyzeStatement by collecting pairs of catalog and object id.
// Without a name it scans the relation slots of the default database and returns early. With a
// name it resolves the qualifier, looks the name up, and lets the kind of the entry decide which
// of the two lists receives the single id. Refusals are thrown on the way, so a statement exists
// only once its checks have passed.
constexpr const char* modulePath = "cts/compiler/Compiler";

// Being noreturn lets switch cases end in this call without a break, and lets code after a failed
// check rely on what was checked.
[[noreturn]] void refuse(LocalizedString message) { throw RuntimeException(makeSqlstate("42601"), std::move(message)); }

// Every listed name must be one of the columns, byte for byte.
void checkColumnList(const Node* list, const std::vector<Column>& columns, const QualifiedName& name) {
   // Each name is looked up on its own, so a column listed twice passes. The names are not handed
   // on: the statement is the same with or without a list.
   for (const std::string& listed : ASTHelper::getStringList(list)) {
      bool known = std::any_of(columns.begin(), columns.end(), [&](const Column& column) { return column.name == listed; });
      if (!known) refuse(LocalizedString(modulePath, "column {0} of table {1} does not exist", listed, name.toString()));
   }
}

}

std::unique_ptr<Statement> Compiler::compileAnalyze(const Node& analyze) {
   if (analyze.child(astql::Analyze::verbose))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "analyze verbose not implemented yet"));
   Transaction& database = getTransaction();
   const SchemaSearchPath& path = getSearchPath();
   std::vector<AnalyzeStatement::TableId> tables;
   std::vector<StreamAnalyzer::StreamId> streams;
   const Node* nameNode = analyze.child(astql::Analyze::table);
   if (!nameNode) {
      DatabaseAttachment* attachment = path.getDefaultDatabase();
      if (!attachment) refuse(LocalizedString(modulePath, "No default database attached to current session"));
      const auto& catalog = static_cast<const Schema&>(attachment->database->getCatalog());
      uint64_t visibility = database.getVisibilityBySchema(catalog);
      const SchemaEntryStorage<Relation>& relations = catalog.getRelations();
      // The slot number doubles as the object id. Slots not visible to this transaction are
      // skipped, and if none is visible the statement simply has no tables.
      for (uint64_t slot = 0; slot < relations.size(); ++slot)
         if (relations[static_cast<SchemaObjectId>(slot)].isVisible(visibility))
            tables.push_back({&catalog, static_cast<SchemaObjectId>(slot)});
      // Nothing has been added to streams here, so ANALYZE without a name leaves external streams
      // alone, buffered or not.
      return std::make_unique<AnalyzeStatement>(visibility, database, std::move(tables), streams);
   }

   QualifiedName name = ASTHelper::getQualifiedName(nameNode, ASTHelper::NameKind::Qualified);
   // This value stays in place for a bare name, whose lookup then is not tied to one namespace.
   QualifiedNamespaceId explicitNamespace = noQualifiedNamespace;
   bool namespaceFound = true;
   if (!name.database.empty() || !name.schema.empty()) {
      explicitNamespace = path.resolveNamespace(name.database, name.schema);
      // Both parts must resolve. Otherwise the lookup is skipped, and a name such as nosuch.t ends
      // in the refusal below.
      namespaceFound = explicitNamespace.catalog && explicitNamespace.id != noSchemaObjectId;
   }
   SchemaLookupResult found = namespaceFound ? path.lookup(explicitNamespace, name.name, NameClass::Relation) : SchemaLookupResult{};
   if (!found.found()) refuse(LocalizedString(modulePath, "schema reference {0} does not exist", name.toString()));
   const auto& catalog = static_cast<const Schema&>(*found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   const Node* columnList = analyze.child(astql::Analyze::columns);
   switch (found.entry.kind) {
      case SchemaEntryKind::Table: {
         // The handle lives to the end of the case, so the entry stays latched while its columns
         // are compared.
         auto table = catalog.getLocked<Relation>(database, id);
         checkColumnList(columnList, table->attributes, name);
         tables.push_back({&catalog, id});
         break;
      }
      case SchemaEntryKind::ExternalStream: {
         auto stream = catalog.getLocked<ExternalStream>(database, id);
         // Tested before the column list, so an unbuffered stream is refused for that reason even
         // if a listed column is wrong too.
         if (!stream->buffered)
            refuse(LocalizedString(modulePath, "cannot analyze {0} because it is not a buffered stream", name.toString()));
         checkColumnList(columnList, stream->columns, name);
         streams.push_back({&catalog, id});
         break;
      }
      case SchemaEntryKind::VirtualTable: refuse(LocalizedString(modulePath, "cannot analyze system table {0}", name.toString()));
      default: refuse(LocalizedString(modulePath, "cannot analyze {0}", name.toString()));
   }
   // The visibility belongs to the catalog in which the name was found, which need not be that of
   // the default database.
   return std::make_unique<AnalyzeStatement>(database.getVisibilityBySchema(catalog), database, std::move(tables), streams);
}

}
