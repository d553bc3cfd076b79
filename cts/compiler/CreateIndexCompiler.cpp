// CREATE INDEX: the gate of index creation, the forms that are refused, the table and its
// ownership, the indexed columns and the access method, compiled into the CreateIndex record.
#include "cts/compiler/ChosenIndexName.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/TableOptions.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

}

// The refusals that need only the parse tree come first, then the table lookup with its checks,
// then the columns, the name and the options. The index itself is not built here: the returned
// record carries the ids, names and options for it.
std::unique_ptr<Statement> Compiler::compileCreateIndex(const Node& createIndex) {
   indexCreationFeature.ensureEnabled(LocalizedString());
   if (createIndex.child(astql::CreateIndex::unique))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "unique indexes not implemented yet"));
   if (createIndex.child(astql::CreateIndex::concurrent))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "concurrent index construction not implemented yet"));
   const Node* nameNode = createIndex.child(astql::CreateIndex::name);
   Transaction& database = getTransaction();

   QualifiedName table = ASTHelper::getQualifiedName(createIndex.child(astql::CreateIndex::relation), ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), table, NameClass::Relation);
   if (!found.found()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown table {0}", table.toString()));
   // The catalog is the one in which the search path found the table, so the ids, the visibility
   // and the relation lookup below all refer to it.
   Schema* catalog = schemaOf(found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // Ownership first, so that the kind of another role's object is not revealed.
   if (!isOwner(database, {catalog, id, found.entry.kind}))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create index on table {0}", table.toString()));
   // This has to come before the general kind check, which would match a virtual table as well and
   // give the less specific message.
   if (found.entry.kind == SchemaEntryKind::VirtualTable)
      fail(makeSqlstate("42601"), LocalizedString(modulePath, "cannot modify system table {0}", table.toString()));
   // From here on the entry is an ordinary table, which the lookup as a Relation further down
   // relies on.
   if (found.entry.kind != SchemaEntryKind::Table)
      fail(makeSqlstate("42601"), LocalizedString(modulePath, "cannot create index on {0}", table.toString()));

   auto made = std::make_unique<CreateIndex>();
   made->visibility = database.getVisibilityBySchema(*catalog);
   made->table = {catalog, id};
   // Kept across the loop, so (a DESC, b DESC) leaves one note, not two.
   bool orderingNoted = false;
   // Holds one name per element, repeats included, while the record's attributes drop repeats: (a,
   // b, a) gives a, b, a here and a, b there. Its one use is the choice of a default name.
   std::vector<std::string> elementNames;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, createIndex.child(astql::CreateIndex::indexParams)); iterator.entry;
        ASTHelper::listNext(iterator)) {
      const Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::IndexElement::kind)) ASTHelper::throwInvalidAST();
      if (element->child(astql::IndexElement::collation))
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "collate not implemented yet"));
      if (element->child(astql::IndexElement::opclass))
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "custom operators in create index not implemented yet"));
      // Orderings (DESC, NULLS FIRST) are accepted with one note: the index serves lookups, not order.
      const Node* nullsFirst = element->child(astql::IndexElement::nullsFirst);
      // A nullsFirst node counts only when its variant is True, so its mere presence does not
      // raise the note.
      if (!orderingNoted &&
         (element->child(astql::IndexElement::descending) || (nullsFirst && nullsFirst->variant() == astql::Literal::True))) {
         orderingNoted = true;
         DdlStatement::noteSkipped(database, made->skippedNotes, makeSqlstate("00000"),
            LocalizedString(modulePath, "column orderings in create index currently ignored"));
      }
      std::string column = ASTHelper::getText(element->child(astql::IndexElement::name));
      // The copy has to be taken before the name is moved into the attributes below.
      elementNames.push_back(column);
      // The linear search keeps the columns in the order of their first mention.
      if (std::find(made->attributes.begin(), made->attributes.end(), column) == made->attributes.end())
         made->attributes.push_back(std::move(column));
   }
   if (nameNode) {
      made->name = ASTHelper::getText(nameNode);
   } else {
      made->nameChosen = true;
      // Indexes and relations share the namespace's names, as the client's catalog has them.
      const Namespace& ns = catalog->getNamespaces()[static_cast<SchemaObjectId>(found.ns.id)];
      // The callback reports a candidate as taken if either an index or a relation of the table's
      // namespace has it. The base is the relation's stored name together with the element names.
      made->name = chooseIndexName(catalog->getLocked<Relation>(database, id)->name, elementNames, [&](const std::string& name) {
         return ns.indexNames.lookup(name).found() || ns.relationNames.lookup(name).found();
      });
   }
   made->ifNotExists = createIndex.variant() == astql::CreateIndex::IfNotExists;
   if (const Node* options = createIndex.child(astql::CreateIndex::options)) {
      OptionMap read = readOptionList(options);
      made->options = std::map<std::string, std::string>(read.begin(), read.end());
   }
   // This has to follow the options, because the assignment above replaces the whole map and would
   // drop a method stored earlier. Only the presence of indextype is tested, so giving it in both
   // places is refused even when the two values agree.
   if (const Node* method = createIndex.child(astql::CreateIndex::accessMethod)) {
      if (made->options.contains("indextype"))
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "access method already specified"));
      made->options["indextype"] = ASTHelper::getText(method);
   }
   return made;
}

}
