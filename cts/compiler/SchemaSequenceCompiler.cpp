// CREATE SCHEMA, CREATE SEQUENCE and ALTER SEQUENCE: the database or namespace a new object goes
// into, the privilege on it, the forms that are refused, compiled into the records that execute later.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableDefinition.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

using sqlparser::Node;

// Passed as the first argument of the LocalizedStrings in this file. It names Compiler, not this
// file's path, and SessionParameterCompiler.cpp uses the same value.
constexpr const char* modulePath = "cts/compiler/Compiler";

// Never returns, so the code after a failed check can use the checked pointer without a branch of
// its own.
[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// The options would change how the sequence counts, which it does not do yet: refused rather
// than accepted without effect.
void refuseSequenceOptions(const Node* options) {
   // A null node means that no options were written. A node that is present is refused whatever it
   // contains.
   if (options)
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "sequence options are not supported yet"));
}

}

// Finds the catalog that a possibly unqualified name belongs to. It either returns a usable
// catalog or throws, so callers need no null check.
Schema& Compiler::resolveDatabaseForName(const QualifiedName& name) {
   const SchemaSearchPath& path = getSearchPath();
   const DatabaseAttachment* attachment = nullptr;
   // A name such as db.s is looked up by its prefix db, while a plain s goes to the default
   // database of the search path. A wrong prefix is reported at once and never falls back to the
   // default.
   if (!name.database.empty()) {
      attachment = path.lookupDatabase(name.database);
      if (!attachment) RuntimeException::throwDatabaseNotAttachedError(name.database);
   } else {
      attachment = path.getDefaultDatabase();
   }
   // An unqualified name arrives here with a null attachment when there is no default database; an
   // attachment without a database is treated the same way.
   if (!attachment || !attachment->database) {
      // Both failures below are 3D000, and this scan only picks the message. Unloaded attachments
      // do not count, so a session with nothing but those is told that no database is attached.
      bool attached = false;
      for (const DatabaseAttachment& each : getTransaction().getSession().getAttachedDatabases())
         attached = attached || (!each.unloaded && each.database);
      if (!attached)
         fail(makeSqlstate("3D000"),
            LocalizedString(modulePath, "The name {0} cannot be resolved, as there is no database attached to this session.",
               name.toString()));
      // Built by hand instead of through fail(), because the hint has to be set before the throw.
      RuntimeException error(makeSqlstate("3D000"),
         LocalizedString(modulePath, "The name {0} cannot be resolved, as this session has no associated default database.",
            name.toString()));
      error.hint = LocalizedString(modulePath, "Use `schema_search_path` to specify a default database for this session.");
      throw error;
   }
   // getCatalog() need not yield a Schema, so the cast is checked. A failure is reported as an
   // internal error (XX000), not as a mistake in the statement.
   auto* catalog = dynamic_cast<Schema*>(&attachment->database->getCatalog());
   if (!catalog)
      fail(makeSqlstate("XX000"), LocalizedString(modulePath, "the database of {0} has no SQL catalog", name.toString()));
   return *catalog;
}

// Only checks and fills the record. Whether the schema already exists is not looked at here:
// ifNotExists travels with the record, and CreateSchema::apply passes it to addNamespace.
std::unique_ptr<Statement> Compiler::compileCreateSchema(const Node& createSchema) {
   Transaction& database = getTransaction();
   const Node* nameNode = createSchema.child(astql::CreateSchema::name);
   if (!nameNode) fail(makeSqlstate("42601"), LocalizedString(modulePath, "CREATE SCHEMA without schema name not implemented yet"));
   // Read as a schema name, so the new name ends up in name.schema and an optional prefix in
   // name.database, which resolveDatabaseForName uses.
   QualifiedName name = ASTHelper::getQualifiedName(nameNode, ASTHelper::NameKind::Schema);
   Schema& catalog = resolveDatabaseForName(name);
   // The prefix pg_ is reserved for system schemas, as in PostgreSQL: pg_x is refused, while pg
   // and page pass. IF NOT EXISTS makes no difference.
   if (name.schema.size() >= 3 && name.schema.starts_with("pg_"))
      fail(makeSqlstate("42939"), LocalizedString(modulePath, "invalid schema name {0}", name.toString()));
   // Refused instead of ignored, since the record would otherwise make the current user the owner
   // and not the role that was named.
   if (createSchema.child(astql::CreateSchema::authorization))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "CREATE SCHEMA AUTHORIZATION not implemented yet"));
   int32_t currentUser = database.getSession().getCurrentRoleId(catalog);
   if (createSchema.child(astql::CreateSchema::elements))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "CREATE SCHEMA with schema elements not implemented yet"));
   // A schema is created in the database, so the privilege is checked on the database's own entry,
   // which has id 0.
   if (!hasPrivileges(database, {&catalog, 0, SchemaEntryKind::Database}, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create schema {0}", name.toString()));
   auto made = std::make_unique<CreateSchema>();
   made->database = {&catalog, 0};
   made->currentUser = static_cast<uint32_t>(currentUser);
   made->name = name.schema;
   made->ifNotExists = createSchema.variant() == astql::CreateSchema::IfNotExists;
   return made;
}

// Resolves the target namespace first, because the experimental check, the privilege and the
// owner's role id all depend on its catalog. As with CREATE SCHEMA, an existing name is left to
// the execution of the record.
std::unique_ptr<Statement> Compiler::compileCreateSequence(const Node& createSequence) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(createSequence.child(astql::CreateSequence::name), ASTHelper::NameKind::Qualified);
   bool temporary = isTemporaryTable(createSequence.child(astql::CreateSequence::temp));
   // The temporary flag takes part in choosing the namespace, so it has to be known before this
   // call. The span of the whole statement goes along as the source position.
   QualifiedNamespaceId target = getAnalysis().resolveCreateTargetSchema(name, temporary, {statement->begin, statement->end});
   Schema* catalog = schemaOf(target.catalog);
   // Sequences are experimental: a database holding one opens only while they are on.
   catalog->checkExperimentalFlagForSequence();
   if (!hasPrivileges(database, {catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create sequence '{0}'", name.toString()));
   // Comes after the privilege check, so a user without CREATE on the namespace gets 42501 even if
   // options were written.
   refuseSequenceOptions(createSequence.child(astql::CreateSequence::options));
   auto made = std::make_unique<CreateSequence>();
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(*catalog));
   made->schema = {target.catalog, target.id};
   made->name = name.name;
   made->dependencies = catalog->qualifiedIdsToDependencies(getAnalysis().getReferencedObjects());
   made->ifNotExists = createSequence.variant() == astql::CreateSequence::IfNotExists;
   return made;
}

// Since options are refused, a statement that compiles carries only its target, the IF EXISTS flag
// and the notes about a skipped name.
std::unique_ptr<Statement> Compiler::compileAlterSequence(const Node& alterSequence) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(alterSequence.child(astql::AlterSequence::name), ASTHelper::NameKind::Qualified);
   bool ifExists = alterSequence.variant() == astql::AlterSequence::IfExists;
   sqlparser::SourceSpan text{statement->begin, statement->end};
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
   auto made = std::make_unique<AlterSequence>();
   made->ifExists = ifExists;
   // Covers two misses: no relation of that name, or one of another kind, such as a table. Without
   // IF EXISTS both end in throwObjectNotFound.
   if (!found.found() || found.entry.kind != SchemaEntryKind::Sequence) {
      // The client hears of a name IF EXISTS found nothing under, as with the other ALTER forms.
      if (ifExists && !found.found())
         DdlStatement::noteSkipped(database, made->skippedNotes, makeSqlstate("00000"),
            LocalizedString(modulePath, "relation \"{0}\" does not exist, skipping", name.name));
      // The sequence reference is still unset in the statement returned here.
      if (ifExists) return made;
      throwObjectNotFound(name, SchemaEntryKind::Sequence, text);
   }
   Schema* catalog = schemaOf(found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // Altering asks for ownership of the sequence itself, whereas creating one asks for CREATE on
   // its namespace.
   if (!isOwner(database, {catalog, id, SchemaEntryKind::Sequence}))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to alter sequence '{0}'", name.toString()));
   // Reached only for an existing sequence and its owner. With IF EXISTS and a missing name the
   // function has already returned, so options written there are not refused.
   refuseSequenceOptions(alterSequence.child(astql::AlterSequence::options));
   made->sequence = {catalog, id};
   return made;
}

}
