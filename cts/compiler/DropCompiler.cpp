// DROP of tables, views, types, sequences, external tables, indexes and schemas, and DROP
// FUNCTION: every name resolved and its ownership checked, the objects put into one order
// without duplicates, and what depends on each recorded for the statement that drops them.
#include "cts/compiler/CalledDefaults.hpp"
#include "cts/compiler/CascadeRefusal.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DropFunctionSignature.hpp"
#include "cts/compiler/DropStatement.hpp"
#include "cts/compiler/ExternalStreamStatements.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <tuple>

namespace norda {

namespace {

using sqlparser::Node;

// Turns a DROP into a statement object that names its targets by catalog and id and carries what
// depends on them. compileDrop first resolves all names into one target list, where DatabaseRule
// watches which databases are mixed and gathers their visibilities, then sorts the list and builds
// the statement for the object type from it. Lists stored per target follow the order of that
// sorted list, so it must be final before any of them is filled. compileDropFunction handles a
// single function and also compares the written argument list. Names skipped under IF EXISTS leave
// a note in place of a target.
constexpr const char* modulePath = "cts/compiler/Compiler";

// A name of another kind than the statement drops; the hint names the statement that drops what it names.
[[noreturn]] void throwWrongDropKind(const QualifiedName& name, SchemaEntryKind expected, SchemaEntryKind named,
   sqlparser::SourceSpan text) {
   // The error is raised by the shared helper and caught by reference, so that the hint is added
   // to the very exception that travels on.
   try {
      throwWrongObjectKind(name, expected, text);
   } catch (RuntimeException& error) {
      switch (named) {
         case SchemaEntryKind::Table: error.hint = LocalizedString(modulePath, "Use DROP TABLE to remove a table."); break;
         case SchemaEntryKind::View: error.hint = LocalizedString(modulePath, "Use DROP VIEW to remove a view."); break;
         case SchemaEntryKind::Index: error.hint = LocalizedString(modulePath, "Use DROP INDEX to remove an index."); break;
         case SchemaEntryKind::Sequence: error.hint = LocalizedString(modulePath, "Use DROP SEQUENCE to remove a sequence."); break;
         // Other kinds keep the plain error without a hint.
         default: break;
      }
      // A bare throw passes on the same object with the hint set above.
      throw;
   }
}

// Raised by DatabaseRule as soon as a second persistent database turns up.
[[noreturn]] void throwDropAcrossDatabases() {
   ASTHelper::throwFeatureNotSupported(
      LocalizedString(modulePath, "DROP statements across multiple databases are not supported."));
}

// A found object of the drop: its catalog and id, and the name that named it.
struct DropTarget {
   Schema* catalog;
   SchemaObjectId id;
   std::string name;

   // Orders and compares targets. The catalog pointer is compared as an integer, which gives a
   // total order within the process but not one that is stable between runs. The name is filled
   // for indexes only, so other kinds differ by catalog and id alone.
   auto key() const { return std::make_tuple(reinterpret_cast<uintptr_t>(catalog), id, name); }
};

// Objects of transient databases may join the objects of at most one persistent database.
class DatabaseRule {
   public:
   explicit DatabaseRule(Transaction& transaction) : transaction(transaction) {}
   // Called for each object found, not for skipped names. Tables of persistent database A and a
   // transient one pass in either order; A followed by persistent B throws, and A twice is fine.
   void admit(Schema* catalog) {
      if (!catalog->isTransient()) {
         if (persistent && persistent != catalog) throwDropAcrossDatabases();
         persistent = catalog;
      }
      // Transient databases need a visibility too, so this stands outside the test above.
      map.emplace(catalog, transaction.getVisibilityBySchema(*catalog));
   }
   // Moved into the finished statement by compileDrop, so nothing may be admitted after that.
   AccessVisibilityMap map;

   private:
   Transaction& transaction;
   Schema* persistent = nullptr;
};

// No behaviour written, or one other than CASCADE, both read as false.
bool readCascade(const Node* behavior) { return behavior && behavior->variant() == astql::DropBehavior::Cascade; }

// What each object's kind of drop record is named by and looked up in.
struct DropKind {
   // The kind the statement demands. Several kinds share the name class Relation, so a lookup can
   // find an entry of another kind and the caller must compare.
   SchemaEntryKind entry;
   NameClass nameClass;
};

// Schemas have no row, as compileDrop resolves them on a path of their own. A type without a row
// is an invalid tree.
DropKind dropKindOf(uint32_t type) {
   switch (type) {
      case astql::DropType::Table: return {SchemaEntryKind::Table, NameClass::Relation};
      case astql::DropType::ExternalTable: return {SchemaEntryKind::ExternalTable, NameClass::Relation};
      case astql::DropType::ExternalStream: return {SchemaEntryKind::ExternalStream, NameClass::Relation};
      case astql::DropType::Sequence: return {SchemaEntryKind::Sequence, NameClass::Relation};
      case astql::DropType::View: return {SchemaEntryKind::View, NameClass::Relation};
      case astql::DropType::Index: return {SchemaEntryKind::Index, NameClass::Index};
      case astql::DropType::Type: return {SchemaEntryKind::Type, NameClass::Type};
      default: ASTHelper::throwInvalidAST();
   }
}

// The refusal of an object type the dialect parses but the system does not have; null for the
// supported ones.
const char* refusalOf(uint32_t type) {
   switch (type) {
      case astql::DropType::ContinuousView: return "continuous view support not implemented yet";
      case astql::DropType::MaterializedView: return "materialized view support not implemented yet";
      case astql::DropType::ForeignTable: return "foreign table support not implemented yet";
      case astql::DropType::EventTrigger: return "event trigger support not implemented yet";
      case astql::DropType::Domain: return "domain support not implemented yet";
      case astql::DropType::Collation: return "collation support not implemented yet";
      case astql::DropType::Conversion: return "conversion support not implemented yet";
      case astql::DropType::Extension: return "extension support not implemented yet";
      // Null also covers type values this function does not know; those fail later in dropKindOf.
      default: return nullptr;
   }
}

// IF EXISTS tells the client of every name it skips.
void noteSkipped(Transaction& compiling, std::vector<DdlStatement::SkippedNote>& notes, const char* messageTemplate,
   const std::string& name) {
   // 00000 is the state of successful completion: the skip is a notice and not a warning.
   DdlStatement::noteSkipped(compiling, notes, makeSqlstate("00000"), LocalizedString(modulePath, messageTemplate, name));
}

// Has to cover every kind dropKindOf can return, or IF EXISTS on a missing object of that kind
// would fail as an invalid tree.
const char* skippedTemplateOf(SchemaEntryKind kind) {
   switch (kind) {
      case SchemaEntryKind::Table: return "table \"{0}\" does not exist, skipping";
      case SchemaEntryKind::ExternalTable: return "external table \"{0}\" does not exist, skipping";
      case SchemaEntryKind::ExternalStream: return "external stream \"{0}\" does not exist, skipping";
      case SchemaEntryKind::Sequence: return "sequence \"{0}\" does not exist, skipping";
      case SchemaEntryKind::View: return "view \"{0}\" does not exist, skipping";
      case SchemaEntryKind::Index: return "index \"{0}\" does not exist, skipping";
      case SchemaEntryKind::Type: return "type \"{0}\" does not exist, skipping";
      default: ASTHelper::throwInvalidAST();
   }
}

// Serves DROP SCHEMA itself and also a qualified name of any other object whose schema is missing.
constexpr const char* skippedSchemaTemplate = "schema \"{0}\" does not exist, skipping";
// The placeholder takes a whole signature with its arguments, so it has no quotes around it.
constexpr const char* skippedFunctionTemplate = "function {0} does not exist, skipping";

// The schema part as written, database first when given.
std::string schemaPartOf(const QualifiedName& name) {
   // A name with database d and schema s gives d.s, one without a database gives s.
   return name.database.empty() ? name.schema : name.database + "." + name.schema;
}

// The kind is part of the id type, so ids of different kinds cannot be mixed up. Positions are
// kept: entry i belongs to target i, on which the lists of dependants rely.
template <uint8_t Kind>
std::vector<QualifiedSchemaObjectId<Kind>> idsOf(const std::vector<DropTarget>& targets) {
   std::vector<QualifiedSchemaObjectId<Kind>> ids;
   ids.reserve(targets.size());
   for (const DropTarget& target : targets) ids.push_back({target.catalog, target.id});
   return ids;
}

// What depends on each target; with cascade, a table among them that is no target itself is refused. A table
// that only references a dropped table is not among them: it stays, and loses its keys into it.
std::vector<std::vector<SchemaDependency>> reverseDependenciesOf(Transaction& transaction,
   const std::vector<DropTarget>& targets, SchemaEntryKind kind, bool cascade) {
   // One list per target, in the order of the targets, even when nothing depends on a target.
   std::vector<std::vector<SchemaDependency>> result;
   result.reserve(targets.size());
   for (const DropTarget& target : targets) {
      // Tells whether a dependent table is dropped by the same statement: with DROP TABLE a, b
      // CASCADE, b is no obstacle to dropping a. For other kinds it is always false, since their
      // targets are not tables.
      auto isTarget = [&](SchemaObjectId table) {
         return kind == SchemaEntryKind::Table && std::any_of(targets.begin(), targets.end(), [&](const DropTarget& other) {
            return other.catalog == target.catalog && other.id == table;
         });
      };
      // Only tables with CASCADE take the cascaded lookup, which is given the predicate so that it
      // knows the statement's own tables; the rest ask for the dependants of the one object.
      if (kind == SchemaEntryKind::Table && cascade)
         result.push_back(Schema::getCascadedReverseDependencies(transaction, *target.catalog, target.id, isTarget));
      else
         result.push_back(Schema::getReverseDependencies(transaction, *target.catalog, {kind, target.id}));
      // Runs for each target, with or without CASCADE, on the list just added. A refusal throws
      // before the statement exists.
      refuseCascadeIntoTables(*target.catalog, {kind, target.id}, result.back(), cascade, isTarget);
   }
   return result;
}

// Builds the drops that differ only in their class and kind. Kind is used twice, in the type of
// the ids and as a SchemaEntryKind for the dependants, so the number given must be the value of
// that enum for the class.
template <typename Statement, uint8_t Kind>
std::unique_ptr<Statement> makeDependentDrop(Transaction& transaction, const std::vector<DropTarget>& targets,
   AccessVisibilityMap map, bool cascade, bool ifExists, std::vector<DdlStatement::SkippedNote> skipped) {
   auto made = std::make_unique<Statement>();
   made->skippedNotes = std::move(skipped);
   made->objects = idsOf<Kind>(targets);
   made->reverseDependencies = reverseDependenciesOf(transaction, targets, static_cast<SchemaEntryKind>(Kind), cascade);
   made->accessVisibilityMap = std::move(map);
   made->cascade = cascade;
   made->ifExists = ifExists;
   return made;
}

}

// Runs in stages: read the tree, resolve every name, sort, build. The first name that fails throws
// and no statement results. When IF EXISTS skipped every name, the statement is still built, with
// no targets.
std::unique_ptr<Statement> Compiler::compileDrop(const Node& drop) {
   Transaction& database = getTransaction();
   uint32_t variant = drop.variant();
   // Both concurrent variants are refused first, which leaves IfExists as the only variant that
   // needs telling apart below.
   if (variant == astql::Drop::IndexConcurrently || variant == astql::Drop::IndexConcurrentlyIfExists)
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "concurrent index operations not implemented yet"));
   bool ifExists = variant == astql::Drop::IfExists;
   const Node* typeNode = drop.child(astql::Drop::type);
   if (!typeNode) ASTHelper::throwInvalidAST();
   uint32_t type = typeNode->variant();
   bool cascade = readCascade(drop.child(astql::Drop::behavior));
   // For DROP SCHEMA the last part of a name is the schema itself, not an object within one, so
   // the list must be read differently.
   ASTHelper::NameKind nameKind = type == astql::DropType::Schema ? ASTHelper::NameKind::Schema : ASTHelper::NameKind::Qualified;
   std::vector<QualifiedName> names;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, drop.child(astql::Drop::name)); iterator.entry; ASTHelper::listNext(iterator))
      names.push_back(ASTHelper::getQualifiedNameFromList(ASTHelper::listValue(iterator), nameKind));
   // Comes before any lookup, so an unsupported type is reported as such whether or not the named
   // objects exist.
   if (const char* refusal = refusalOf(type)) ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, refusal));

   const SchemaSearchPath& path = getSearchPath();
   // One rule for the whole statement, as the limit applies across all names and not to each.
   DatabaseRule rule(database);
   std::vector<DropTarget> targets;
   std::vector<DdlStatement::SkippedNote> skipped;
   sqlparser::SourceSpan text{statement->begin, statement->end};
   if (type == astql::DropType::Schema) {
      for (const QualifiedName& name : names) {
         QualifiedNamespaceId ns = path.resolveNamespace(name.database, name.schema);
         // A schema counts as missing when either the catalog or the id is absent. Skipped names
         // continue before admit, so they do not count as use of a database.
         if (!ns.catalog || ns.id == noSchemaObjectId) {
            if (ifExists) {
               noteSkipped(database, skipped, skippedSchemaTemplate, schemaPartOf(name));
               continue;
            }
            throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "unknown schema {0}", name.toString()));
         }
         Schema* catalog = schemaOf(ns.catalog);
         rule.admit(catalog);
         // The prefix is refused even to the schema's owner. IF EXISTS does not help either, since
         // the schema was found.
         if (name.schema.starts_with("pg_"))
            throw RuntimeException(makeSqlstate("42939"), LocalizedString(modulePath, "unacceptable schema name {0}", name.toString()));
         if (!isOwner(database, {catalog, ns.id, SchemaEntryKind::Namespace}))
            throw RuntimeException(makeSqlstate("42501"),
               LocalizedString(modulePath, "permission denied to drop schema {0}", name.toString()));
         // The name stays empty, so that s and d.s naming the same schema have equal keys and
         // become one target.
         targets.push_back({catalog, ns.id, {}});
      }
   } else {
      DropKind kind = dropKindOf(type);
      for (const QualifiedName& name : names) {
         // Remains noQualifiedNamespace for a bare name, which leaves the choice of schema to the
         // search path.
         QualifiedNamespaceId explicitNamespace = noQualifiedNamespace;
         if (!name.database.empty() || !name.schema.empty()) {
            explicitNamespace = path.resolveNamespace(name.database, name.schema);
            // With a missing schema the object cannot exist either. The note then names the
            // schema, while the error without IF EXISTS names the object.
            if (!explicitNamespace.catalog || explicitNamespace.id == noSchemaObjectId) {
               if (ifExists) {
                  noteSkipped(database, skipped, skippedSchemaTemplate, schemaPartOf(name));
                  continue;
               }
               throwObjectNotFound(name, kind.entry, text);
            }
         }
         SchemaLookupResult found = path.lookup(explicitNamespace, name.name, kind.nameClass);
         // Tables and indexes share their names: an index named where a relation is dropped, or a relation where an
         // index is, is of the wrong kind, also under IF EXISTS, rather than missing.
         if (!found.found() && (kind.nameClass == NameClass::Relation || kind.nameClass == NameClass::Index)) {
            // With an index named i and no relation of that name, DROP TABLE IF EXISTS i looks up
            // i a second time among the indexes and fails with the hint to use DROP INDEX, where a
            // skip would hide the mistake.
            NameClass sibling = kind.nameClass == NameClass::Relation ? NameClass::Index : NameClass::Relation;
            SchemaLookupResult other = path.lookup(explicitNamespace, name.name, sibling);
            if (other.found()) throwWrongDropKind(name, kind.entry, other.entry.kind, text);
         }
         // Reached when neither name class knows the name, or when a type is missing, which has no
         // sibling class to try.
         if (!found.found()) {
            if (ifExists) {
               // A type is named as written, a relation by its own name.
               noteSkipped(database, skipped, skippedTemplateOf(kind.entry), kind.entry == SchemaEntryKind::Type ? name.toPlainString() : name.name);
               continue;
            }
            throwObjectNotFound(name, kind.entry, text);
         }
         Schema* catalog = schemaOf(found.ns.catalog);
         auto id = static_cast<SchemaObjectId>(found.entry.id);
         // Admitted before ownership is checked, so mixing two persistent databases is reported
         // ahead of a missing permission.
         rule.admit(catalog);
         // Asked with the kind that was found, which may not be the wanted one. A role that does
         // not own the object gets 42501 even if the kind is wrong as well.
         if (!isOwner(database, {catalog, id, found.entry.kind}))
            throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to drop {0}", name.toString()));
         // Relations share one name class, so DROP TABLE v finds a view v and ends here.
         if (found.entry.kind != kind.entry) throwWrongDropKind(name, kind.entry, found.entry.kind, text);
         // Only the index statement stores names beside ids; for the others an empty name lets
         // differently written names of one object fall together.
         targets.push_back({catalog, id, type == astql::DropType::Index ? name.name : std::string()});
      }
   }
   // Sorting brings equal targets next to each other, which std::unique needs: it removes adjacent
   // repeats only. DROP TABLE t, u, t becomes two targets, and no object is dropped twice.
   std::sort(targets.begin(), targets.end(), [](const DropTarget& a, const DropTarget& b) { return a.key() < b.key(); });
   targets.erase(std::unique(targets.begin(), targets.end(),
                    [](const DropTarget& a, const DropTarget& b) { return a.key() == b.key(); }),
      targets.end());

   // From here on the target list is fixed, and everything stored per target is derived from it.
   switch (type) {
      case astql::DropType::Table: {
         // Tables need more than makeDependentDrop sets: the dependencies of each table itself,
         // and the tables that reference them.
         auto made = std::make_unique<DropTable>();
         made->tables = idsOf<2>(targets);
         made->reverseDependencies = reverseDependenciesOf(database, targets, SchemaEntryKind::Table, cascade);
         // Holds what each table depends on, the opposite direction of reverseDependencies; both
         // run parallel to tables.
         made->dependencies.reserve(targets.size());
         for (const DropTarget& target : targets)
            made->dependencies.push_back(target.catalog->getLocked<Relation>(database, target.id)->dependencies);
         made->accessVisibilityMap = std::move(rule.map);
         made->cascade = cascade;
         made->ifExists = ifExists;
         made->skippedNotes = std::move(skipped);
         // Called last, as it is given only the transaction and has to work from what the
         // statement already holds.
         made->findReferencingTables(database);
         return made;
      }
      case astql::DropType::View:
         return makeDependentDrop<DropView, 7>(database, targets, std::move(rule.map), cascade, ifExists, std::move(skipped));
      case astql::DropType::Type:
         return makeDependentDrop<DropType, 11>(database, targets, std::move(rule.map), cascade, ifExists, std::move(skipped));
      case astql::DropType::Sequence:
         return makeDependentDrop<DropSequence, 14>(database, targets, std::move(rule.map), cascade, ifExists, std::move(skipped));
      case astql::DropType::ExternalTable:
         return makeDependentDrop<DropExternalTable, 6>(database, targets, std::move(rule.map), cascade, ifExists, std::move(skipped));
      // Built by hand because the class keeps its ids in streams.
      case astql::DropType::ExternalStream: {
         auto made = std::make_unique<DropExternalStream>();
         made->streams = idsOf<5>(targets);
         made->reverseDependencies = reverseDependenciesOf(database, targets, SchemaEntryKind::ExternalStream, cascade);
         made->accessVisibilityMap = std::move(rule.map);
         made->cascade = cascade;
         made->ifExists = ifExists;
         // A stream's drop is no catalog statement to keep the notes: the compiling transaction alone tells them.
         return made;
      }
      // No dependants are gathered for indexes. Each entry pairs the id with the name stored in
      // the target.
      case astql::DropType::Index: {
         auto made = std::make_unique<DropIndex>();
         for (const DropTarget& target : targets) made->indexes.push_back({{target.catalog, target.id}, target.name});
         made->accessVisibilityMap = std::move(rule.map);
         made->cascade = cascade;
         made->ifExists = ifExists;
         made->skippedNotes = std::move(skipped);
         return made;
      }
      // Beyond the contents of each schema, this works out which tables outside it survive because
      // they lose only defaults or keys.
      case astql::DropType::Schema: {
         auto made = std::make_unique<DropSchema>();
         made->schemata = idsOf<1>(targets);
         for (const DropTarget& target : targets) {
            // Everything in the schema is listed as its dependants. The reference taken next stays
            // valid through this pass, since the vector grows only at the start of the next one.
            made->reverseDependencies.push_back(Schema::getNamespaceReverseDependencies(database, *target.catalog, target.id, cascade));
            const std::vector<SchemaDependency>& contents = made->reverseDependencies.back();
            // True for a table whose parent, reduced to its index by the mask, is a schema of this
            // statement in the same catalog. With DROP SCHEMA a, b CASCADE a table in b counts as
            // dropped while a is handled.
            auto dropsToo = [&](SchemaObjectId table) {
               return std::any_of(targets.begin(), targets.end(), [&](const DropTarget& dropped) {
                  return dropped.catalog == target.catalog &&
                     (target.catalog->getRelations()[table].parent & schemaObjectIndexMask) == dropped.id;
               });
            };
            // A table of another schema whose defaults call the schema's functions keeps its rows and loses them.
            std::vector<CalledDefaults> called;
            if (cascade && target.catalog == targets.front().catalog)
               for (const SchemaDependency& object : contents)
                  if (object.kind == SchemaEntryKind::Function) {
                     // Asked for each function in the schema. Tables that are dropped anyway are
                     // left out, as their defaults vanish with them and need no separate change.
                     std::vector<CalledDefaults> found = findDefaultsCalling(database, *target.catalog, object.id,
                        Schema::getReverseDependencies(database, *target.catalog, object),
                        [&](SchemaObjectId table) { return !dropsToo(table); });
                     // Gathered over all functions of the schema, because the check below must
                     // know every default a table would lose.
                     called.insert(called.end(), found.begin(), found.end());
                  }
            // The schema's own tables go with it; a table of another schema does not, and with CASCADE loses only
            // its keys into them and the defaults that call its functions.
            refuseCascadeIntoTables(*target.catalog, {SchemaEntryKind::Namespace, target.id}, contents, cascade,
               [&](SchemaObjectId table) {
                  // A table passes on either ground: it is dropped itself, or it can stay once the
                  // gathered defaults are removed.
                  return dropsToo(table) || keepsTableWithoutDefaults(database, *target.catalog, table, contents, called);
               });
            // The local list covers one schema; the statement collects those of all schemas.
            made->calledDefaults.insert(made->calledDefaults.end(), called.begin(), called.end());
         }
         made->accessVisibilityMap = std::move(rule.map);
         made->cascade = cascade;
         made->ifExists = ifExists;
         made->skippedNotes = std::move(skipped);
         // As for tables, this must wait until the fields of the statement are filled.
         made->findReferencingTables(database);
         return made;
      }
      default: ASTHelper::throwInvalidAST();
   }
}

// Takes exactly one function, so neither DatabaseRule nor sorting is needed and a single
// visibility replaces the map. The checks run in the order name, signature, ownership, dependants.
std::unique_ptr<Statement> Compiler::compileDropFunction(const Node& drop) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getFunctionName(drop.child(astql::DropFunction::name));
   // Created up front so that the IF EXISTS exits can return it with only the flags and a note
   // set; its function then stays as constructed.
   auto made = std::make_unique<DropFunction>();
   made->ifExists = drop.variant() == astql::DropFunction::IfExists;
   made->cascade = readCascade(drop.child(astql::DropFunction::behavior));
   const SchemaSearchPath& path = getSearchPath();
   QualifiedNamespaceId explicitNamespace = noQualifiedNamespace;
   // True for a bare name as well. It separates a missing schema from a missing function, which
   // lead to different notes.
   bool namespaceFound = true;
   if (!name.database.empty() || !name.schema.empty()) {
      explicitNamespace = path.resolveNamespace(name.database, name.schema);
      namespaceFound = explicitNamespace.catalog && explicitNamespace.id != noSchemaObjectId;
   }
   // With an unknown schema no lookup is made, and the empty result takes the same path as a
   // function that was not found.
   SchemaLookupResult found = namespaceFound ? path.lookup(explicitNamespace, name.name, NameClass::Function) : SchemaLookupResult{};
   if (!found.found() || found.entry.kind != SchemaEntryKind::Function) {
      if (made->ifExists) {
         // The schema exists here, so the note names the function with its written signature;
         // otherwise it names the schema.
         if (namespaceFound)
            noteSkipped(database, made->skippedNotes, skippedFunctionTemplate, skippedSignatureOf(drop));
         else
            noteSkipped(database, made->skippedNotes, skippedSchemaTemplate, schemaPartOf(name));
         return made;
      }
      // A name that does not exist is 42601, whereas a name that exists with other arguments is
      // 42883 below.
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "function {0} does not exist", name.toString()));
   }
   Schema* catalog = schemaOf(found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // Functions are known by their names; an argument list written beside the name must still be theirs.
   // The arguments are copied so that no latch is held while the written types are analysed.
   std::vector<UDFParameter> arguments = catalog->getLocked<norda::Function>(database, id)->interface.arguments;
   // With IF EXISTS a different argument list is treated like a missing function: f(text) is
   // skipped when the only f takes an int.
   if (mismatchesSignature(getAnalysis(), drop, arguments)) {
      if (made->ifExists) {
         noteSkipped(database, made->skippedNotes, skippedFunctionTemplate, skippedSignatureOf(drop));
         return made;
      }
      throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "function {0} does not exist", writtenSignatureOf(drop)));
   }
   // Checked only once the signature fits, so a role that writes the wrong arguments hears that
   // the function does not exist, not that it lacks permission.
   if (!isOwner(database, {catalog, id, SchemaEntryKind::Function}))
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to drop {0}", name.toString()));
   made->function = {catalog, id};
   // These direct dependants feed both the search for defaults and the refusal, so they have to be
   // read first.
   made->reverseDependencies = Schema::getReverseDependencies(database, *catalog, {SchemaEntryKind::Function, id});
   // Without CASCADE no default is removed, so the list stays empty. The predicate accepts every
   // table, as this statement drops none itself.
   if (made->cascade)
      made->calledDefaults = findDefaultsCalling(database, *catalog, id, made->reverseDependencies, [](SchemaObjectId) { return true; });
   // A table stays when the function's drop takes only its defaults.
   refuseCascadeIntoTables(*catalog, {SchemaEntryKind::Function, id}, made->reverseDependencies, made->cascade,
      [&](SchemaObjectId table) {
         // The list with one entry names what is being dropped, in the form DROP SCHEMA passes for
         // a schema's contents. A table is kept if the found defaults are its only tie to the
         // function.
         return keepsTableWithoutDefaults(database, *catalog, table, {{SchemaEntryKind::Function, id}}, made->calledDefaults);
      });
   // Set only for a function that was found and passed all checks.
   made->visibility = database.getVisibilityBySchema(*catalog);
   return made;
}

}
