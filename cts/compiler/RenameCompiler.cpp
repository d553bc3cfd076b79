// ALTER ... RENAME: the kinds of object that are renamed, each resolved by its name class, its
// kind and ownership checked and its dependants collected, compiled into one RenameObject record.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/RenameObject.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

using sqlparser::Node;
using Rename = astql::RenameStatement;

constexpr const char* modulePath = "cts/compiler/Compiler";

// Callers rely on this not returning: the code after a failed check uses the object without
// testing it again.
[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// The function name of a name with its argument list.
const Node* functionNameOf(const Node* named) {
   // A node of another kind, and null, come back unchanged, so a function named without an
   // argument list takes the same path.
   return named && named->is(astql::FunctionWithArguments::kind) ? named->child(astql::FunctionWithArguments::name) : named;
}

// The refusal of a kind of object the system does not rename; null for the renamed kinds.
const char* refusalOf(uint32_t variant) {
   // Asked before renamedKindOf, which treats a variant it does not list as an invalid tree. Role
   // and Schema get null here too, but compileRename handles them in branches of their own. A
   // newly supported kind must leave this switch and gain an entry in renamedKindOf or such a
   // branch.
   switch (variant) {
      case Rename::Aggregate: return "ALTER AGGREGATE ... RENAME TO ... not implemented yet";
      case Rename::Collation: return "ALTER COLLATION ... RENAME TO ... not implemented yet";
      case Rename::Conversion: return "ALTER CONVERSION ... RENAME TO ... not implemented yet";
      case Rename::Database: return "ALTER DATABASE ... RENAME TO ... not implemented yet";
      case Rename::Domain:
      case Rename::DomainConstraint: return "ALTER DOMAIN ... RENAME TO ... not implemented yet";
      case Rename::FDW: return "ALTER FOREIGN DATA WRAPPER ... RENAME TO ... not implemented yet";
      case Rename::Language: return "ALTER LANGUAGE ... RENAME TO ... not implemented yet";
      case Rename::OperatorClass: return "ALTER OPERATOR CLASS ... RENAME TO ... not implemented yet";
      case Rename::OperatorFamily: return "ALTER OPERATOR FAMILY ... RENAME TO ... not implemented yet";
      case Rename::Policy:
      case Rename::PolicyIfExists: return "ALTER POLICY ... RENAME TO ... not implemented yet";
      case Rename::Server: return "ALTER SERVER ... RENAME TO ... not implemented yet";
      case Rename::ContinuousView:
      case Rename::ContinuousViewIfExists: return "ALTER CONTINUOUS VIEW ... RENAME TO ... not implemented yet";
      case Rename::MaterializedView:
      case Rename::MaterializedViewIfExists:
      case Rename::MatViewColumn:
      case Rename::MatViewColumnIfExists: return "ALTER MATERIALIZED VIEW ... RENAME TO ... not implemented yet";
      case Rename::ForeignTable:
      case Rename::ForeignTableIfExists:
      case Rename::ForeignTableColumn:
      case Rename::ForeignTableColumnIfExists: return "ALTER FOREIGN TABLE ... RENAME TO ... not implemented yet";
      case Rename::TableConstraint: return "ALTER TABLE ... RENAME TO ... not implemented yet";
      case Rename::Rule: return "ALTER RULE ... RENAME TO ... not implemented yet";
      case Rename::Trigger: return "ALTER TRIGGER ... RENAME TO ... not implemented yet";
      case Rename::EventTrigger: return "ALTER EVENT TRIGGER ... RENAME TO ... not implemented yet";
      case Rename::Tablespace: return "ALTER TABLESPACE ... RENAME TO ... not implemented yet";
      case Rename::TextSearchParser: return "ALTER TEXT SEARCH PARSER ... RENAME TO ... not implemented yet";
      case Rename::TextSearchDictionary: return "ALTER TEXT SEARCH DICTIONARY ... RENAME TO ... not implemented yet";
      case Rename::TextSearchTemplate: return "ALTER TEXT SEARCH TEMPLATE ... RENAME TO ... not implemented yet";
      case Rename::TextSearchConfiguration: return "ALTER TEXT SEARCH CONFIGURATION ... RENAME TO ... not implemented yet";
      case Rename::Type:
      case Rename::TypeAttribute: return "ALTER TYPE ... RENAME TO ... not implemented yet";
      default: return nullptr;
   }
}

// How one renamed kind of object is looked up and refused.
struct RenamedKind {
   // What the record is told to rename; the other fields steer the lookup and its checks.
   RenameObject::Mode mode;
   // The kind the lookup must find. It can differ from what is renamed: for a column it is the
   // table that holds it.
   SchemaEntryKind entry;
   // Where the name is searched. The Relation class serves tables, sequences and views alike, so a
   // name can be found and still be of the wrong kind.
   NameClass nameClass;
   bool ifExists;
   // The messages take the rendered name when set, else the last part.
   bool rendered;
   // In this message and the next two, {0} takes the shown name of the object looked up, which for
   // a column is its table.
   const char* notFound;
   const char* wrongKind;
   const char* notOwner;
   // Whether the record gets the entries that depend on the object. It must stay false for an
   // index, whose found id is that of its table and not of an Index entry.
   bool dependants;
};

// Both variants of a kind share one entry, and the comparison with the IF EXISTS variant sets the
// flag: TableIfExists gives true, Table gives false.
RenamedKind renamedKindOf(uint32_t variant) {
   switch (variant) {
      case Rename::Table:
      case Rename::TableIfExists:
         return {RenameObject::Mode::Table, SchemaEntryKind::Table, NameClass::Relation, variant == Rename::TableIfExists, true,
            "unknown table {0}", "'{0}' is not a table", "permission denied to rename {0}", true};
      case Rename::Sequence:
      case Rename::SequenceIfExists:
         return {RenameObject::Mode::Sequence, SchemaEntryKind::Sequence, NameClass::Relation, variant == Rename::SequenceIfExists,
            false, "unknown sequence '{0}'", "'{0}' is not a sequence", "permission denied to rename '{0}'", false};
      case Rename::View:
      case Rename::ViewIfExists:
         return {RenameObject::Mode::View, SchemaEntryKind::View, NameClass::Relation, variant == Rename::ViewIfExists, false,
            "unknown view '{0}'", "'{0}' is not a view", "permission denied to rename '{0}'", true};
      case Rename::Index:
      case Rename::IndexIfExists:
         return {RenameObject::Mode::Index, SchemaEntryKind::Index, NameClass::Index, variant == Rename::IndexIfExists, false,
            "unknown index '{0}'", "'{0}' is not an index", "permission denied to rename '{0}'", false};
      case Rename::Function:
         return {RenameObject::Mode::Function, SchemaEntryKind::Function, NameClass::Function, false, false,
            "unknown function '{0}'", "'{0}' is not a function", "permission denied to rename '{0}'", true};
      case Rename::Column:
      case Rename::ColumnIfExists:
         return {RenameObject::Mode::Column, SchemaEntryKind::Table, NameClass::Relation, variant == Rename::ColumnIfExists, false,
            "unknown table '{0}'", "cannot rename column because '{0}' is not a table", "permission denied to rename column in '{0}'",
            true};
      default: ASTHelper::throwInvalidAST();
   }
}

}

// Unsupported kinds are refused first, then roles and schemas take their own branches, and the
// other kinds run through one path driven by RenamedKind. Each path that succeeds returns through
// finish, so the record is stamped in one place.
std::unique_ptr<Statement> Compiler::compileRename(const Node& rename) {
   uint32_t variant = rename.variant();
   std::string newName = ASTHelper::getLiteralText(rename.child(Rename::newName));
   // Nothing has been looked up yet, so an unsupported kind is reported as such even when the
   // named object does not exist.
   if (const char* refusal = refusalOf(variant)) ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, refusal));
   Transaction& database = getTransaction();
   auto made = std::make_unique<RenameObject>();
   // Until an object is found: none, of a kind the record can carry.
   made->object = {nullptr, noSchemaObjectId, SchemaEntryKind::Table};
   made->newName = newName;
   // Call this last and once: it reads made->object to stamp the record and then moves the record
   // out. Without an object, as after a skipped IF EXISTS, the visibility is not set and
   // currentUser stays at 4294967295, the unsigned form of -1.
   auto finish = [&]() -> std::unique_ptr<Statement> {
      made->currentUser = static_cast<uint32_t>(-1);
      if (made->object.schema && made->object.id != noSchemaObjectId) {
         Schema& catalog = *const_cast<Schema*>(made->object.schema);
         made->visibility = database.getVisibilityBySchema(catalog);
         made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
      }
      return std::move(made);
   };

   if (variant == Rename::Role) {
      made->mode = RenameObject::Mode::Role;
      QualifiedName name = ASTHelper::getQualifiedName(rename.child(Rename::name), ASTHelper::NameKind::Role);
      QualifiedSchemaObjectId<13> role = resolveRole(getSearchPath(), name);
      if (!role.catalog) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown role '{0}'", name.toString()));
      refusePublicRole(role, "ALTER ROLE ... RENAME");
      if (newName == "public") fail(makeSqlstate("42939"), LocalizedString(modulePath, "role name '{0}' is reserved", newName));
      made->object = {schemaOf(role.catalog), role.id, SchemaEntryKind::Role};
      return finish();
   }
   if (variant == Rename::Schema) {
      made->mode = RenameObject::Mode::Namespace;
      QualifiedName name = ASTHelper::getQualifiedName(rename.child(Rename::name), ASTHelper::NameKind::Schema);
      QualifiedNamespaceId ns = getSearchPath().resolveNamespace(name.database, name.schema);
      // Either a missing catalog or a missing id means the schema was not found. This comes before
      // the prefix tests, so an unknown schema pg_x is reported as unknown and not as reserved.
      if (!ns.catalog || ns.id == noSchemaObjectId)
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown schema {0}", name.toString()));
      // PostgreSQL reserves the prefix pg_ for system schemas. Both directions are refused: a
      // schema pg_a cannot be renamed, and the next test keeps a schema from becoming pg_a. A name
      // such as pga passes both.
      if (name.schema.size() >= 3 && name.schema.starts_with("pg_"))
         fail(makeSqlstate("42939"), LocalizedString(modulePath, "unacceptable schema name {0}", name.toString()));
      if (newName.size() >= 3 && newName.starts_with("pg_"))
         fail(makeSqlstate("42939"), LocalizedString(modulePath, "unacceptable schema name '{0}'", newName));
      Schema* catalog = schemaOf(ns.catalog);
      made->reverseDependencies = Schema::getNamespaceReverseDependencies(database, *catalog, ns.id);
      if (!isOwner(database, {catalog, ns.id, SchemaEntryKind::Namespace}))
         fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to rename {0}", name.toString()));
      made->object = {catalog, ns.id, SchemaEntryKind::Namespace};
      return finish();
   }

   RenamedKind kind = renamedKindOf(variant);
   made->mode = kind.mode;
   // For a column the tree holds the table in arg and the column in name. In ALTER TABLE t RENAME
   // COLUMN a TO b, the lookup goes by t, oldName is a and newName is b.
   bool column = kind.mode == RenameObject::Mode::Column;
   // A function is written with its argument types, which play no part in finding it.
   QualifiedName name = kind.mode == RenameObject::Mode::Function
      ? ASTHelper::getFunctionName(functionNameOf(rename.child(Rename::name)))
      : ASTHelper::getQualifiedName(rename.child(column ? Rename::arg : Rename::name), ASTHelper::NameKind::Qualified);
   std::string shown = kind.rendered ? name.toString() : name.name;
   std::string oldName = column ? ASTHelper::getLiteralText(rename.child(Rename::name)) : name.name;
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, kind.nameClass);
   if (!found.found()) {
      // IF EXISTS forgives only a missing object; one of the wrong kind or of another owner still
      // fails below.
      if (!kind.ifExists) fail(makeSqlstate("42601"), LocalizedString(modulePath, kind.notFound, shown));
      // The client hears of what IF EXISTS skipped, as with the other forms of ALTER TABLE IF EXISTS.
      DdlStatement::noteSkipped(database, made->skippedNotes, makeSqlstate("00000"),
         LocalizedString(modulePath, "relation \"{0}\" does not exist, skipping", name.name));
      // The record keeps no object and takes the old name as its new one, so it describes no
      // change.
      made->newName = oldName;
      return finish();
   }
   // If t is a table, ALTER VIEW t finds it in the shared Relation class and ends here with "'t'
   // is not a view".
   if (found.entry.kind != kind.entry) fail(makeSqlstate("42601"), LocalizedString(modulePath, kind.wrongKind, shown));
   Schema* catalog = schemaOf(found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // An index is named in its namespace's index map by the id of its table.
   SchemaEntryKind owned = kind.mode == RenameObject::Mode::Index ? SchemaEntryKind::Table : kind.entry;
   made->object = {catalog, id, owned};
   // A column's name belongs to its table and not to a namespace, so only the other kinds record
   // one.
   if (!column) made->namespaceId = {found.ns.catalog, found.ns.id};
   // Functions collect their dependants before the ownership check and the other kinds after it;
   // the later condition leaves functions out so that they are not collected twice.
   if (kind.mode == RenameObject::Mode::Function)
      made->reverseDependencies = Schema::getReverseDependencies(database, *catalog, {kind.entry, id});
   if (!isOwner(database, {catalog, id, owned}))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, kind.notOwner, shown));
   if (kind.dependants && kind.mode != RenameObject::Mode::Function)
      made->reverseDependencies = Schema::getReverseDependencies(database, *catalog, {kind.entry, id});
   // For these two the object is the table, so the old name of the index or column has to travel
   // separately.
   if (kind.mode == RenameObject::Mode::Index || column) made->subObject = oldName;
   if (column) {
      bool exists = false;
      {
         // The answer is copied out so that the looked-up table goes out of scope before an error
         // is raised or the record is finished.
         auto table = catalog->getLocked<Relation>(database, id);
         exists = std::any_of(table->attributes.begin(), table->attributes.end(),
            [&](const Column& each) { return each.name == oldName; });
      }
      // In column mode one flag covers a missing table and a missing column. Here the table was
      // found and stays in the record, so finish still stamps it; with a missing, a rename to b is
      // recorded as a to a.
      if (!exists) {
         if (variant != Rename::ColumnIfExists)
            fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown column '{0}'", oldName));
         made->newName = oldName;
      }
   }
   return finish();
}

}
