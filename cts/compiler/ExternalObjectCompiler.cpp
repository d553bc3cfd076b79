// CREATE EXTERNAL TABLE and the statements of external streams (CREATE, COPY into a stream,
// CLOSE): names, privileges and server-file rules checked, the format's options and the columns
// read, compiled into the statements that change the catalog or feed the stream later.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/ExternalStreamStatements.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/TableDefinition.hpp"

#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "infra/osdep/File.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <mutex>
#include <optional>
#include <system_error>

namespace norda {

namespace {

using sqlparser::Node;

// Passed as the module of most messages here. The bounded-stream limit and the failed schema
// inference pass another module's path instead, so keep each message with the path it has.
constexpr const char* modulePath = "norda/cts/compiler/Compiler";

// Throws and does not return, so the checks below can use it as a plain guard, and a switch case
// that ends in it needs no break.
[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// A statement without a persistency node counts as not temporary. TEMP and GLOBAL TEMP are treated
// alike.
bool isTemporary(const Node* persistency) {
   return persistency &&
      (persistency->variant() == astql::Persistency::Temp || persistency->variant() == astql::Persistency::GlobalTemp);
}

// The columns of a CREATE EXTERNAL: the column definitions, or those of the table LIKE names;
// with names, types and collations only.
struct ExternalColumns {
   std::vector<Column> columns;
   std::vector<uint32_t> primaryKey;
   std::vector<std::vector<uint32_t>> unique;
};

// Opens the server file as its readers will (load_path, no link in its place), to tell a file
// that cannot be read before anything refers to it.
void openDataFile(File& file, const boost::filesystem::path& path) {
   // The open reports failure as a std::system_error, which would carry no SQLSTATE to the client.
   // Both branches rethrow it with one and hand the original error on, so the cause is kept.
   try {
      openServerFile(file, path.string(), ShareMode::Read);
   } catch (const std::system_error& error) {
      // A link in the file's place is refused as a path outside the permitted ones is.
      if (error.code() == std::errc::too_many_symbolic_link_levels)
         RuntimeException::throwFromSystemError(makeSqlstate("58P01"),
            LocalizedString(modulePath, "The file {0} is inaccessible or the file path is not whitelisted.", toQuotedString(path.string())),
            error);
      // Other failures take their SQLSTATE from the system error code. 58000 is handed along as
      // the general one.
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Norda was unable to open the file {0}.", toQuotedString(path.string())), error);
   }
}

// The session's restriction flag, read anew for each determineFormat call below, so that the
// choice of a format can depend on it.
bool isRestricted(Transaction& transaction) { return transaction.getSession().hasDerirudIroRestrictions(); }

}

// Tells whether a COPY names an external stream, using the same search path and name class as
// compileCopyExternalStream, so both resolve a name alike. It throws no error of its own for a
// missing name or another kind of object but answers false, and it checks no privileges.
bool Compiler::isExternalStreamCopy(const Node& statement) {
   if (!statement.is(astql::CopyStatement::kind)) return false;
   const Node* relation = statement.child(astql::CopyStatement::relation);
   // These tests must come before the lookup: a COPY may have no relation node to take a name
   // from, and the transaction may be absent or of a class other than Transaction.
   if (!relation || !transaction || !dynamic_cast<Transaction*>(transaction)) return false;
   QualifiedName name = ASTHelper::getQualifiedName(relation, ASTHelper::NameKind::Qualified);
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
   // An entry of the right kind but without an object id is not accepted, since
   // compileCopyExternalStream loads the stream by that id.
   return found.found() && found.entry.kind == SchemaEntryKind::ExternalStream && static_cast<SchemaObjectId>(found.entry.id) != noSchemaObjectId;
}

// Checks in this order: clauses, name, privileges, stream state and format, then the file. No rows
// are read here. The statement returned takes over the file together with the column count and the
// binary flag it needs to feed the stream later.
std::unique_ptr<Statement> Compiler::compileCopyExternalStream(const Node& copy) {
   Transaction& database = getTransaction();
   // Clauses that streams do not support are refused before the name is looked up, so these errors
   // do not depend on whether the stream exists.
   if (copy.child(astql::CopyStatement::columns))
      fail(makeSqlstate("0A000"), LocalizedString(modulePath, "Specifying columns is not supported for streams."));
   if (copy.child(astql::CopyStatement::oids)) fail(makeSqlstate("0A000"), LocalizedString(modulePath, "WITH OIDS not implemented yet"));
   if (copy.child(astql::CopyStatement::program)) fail(makeSqlstate("0A000"), LocalizedString(modulePath, "COPY ... PROGRAM not implemented yet"));
   // The absence of the from node is what marks a COPY TO.
   if (!copy.child(astql::CopyStatement::from)) fail(makeSqlstate("0A000"), LocalizedString(modulePath, "COPY TO is not supported for streams."));

   QualifiedName name = ASTHelper::getQualifiedName(copy.child(astql::CopyStatement::relation), ASTHelper::NameKind::Qualified);
   sqlparser::SourceSpan text{statement->begin, statement->end};
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
   // A missing name and a name of another kind are told apart here, because everything after this
   // uses the entry's catalog and id as those of a stream.
   if (!found.found()) throwObjectNotFound(name, SchemaEntryKind::ExternalStream, text);
   if (found.entry.kind != SchemaEntryKind::ExternalStream) throwWrongObjectKind(name, SchemaEntryKind::ExternalStream, text);
   Schema* catalog = schemaOf(found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   if (!hasPrivileges(database, {catalog, id, SchemaEntryKind::ExternalStream}, InsertPrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to insert into {0}", name.toString()));
   // Needed in addition to the insert privilege, and also when the COPY names no server file.
   if (!database.getSession().actsAsSuperuser()) fail(makeSqlstate("42501"), LocalizedString(modulePath, "COPY requires superuser privileges"));

   // Filled inside the block below and used after it, so that the stream object is let go before
   // the file is opened and the statement is built.
   uint16_t columnCount = 0;
   ExternalFormat streamFormat;
   ExternalFormat copyFormat;
   {
      auto stream = catalog->getLocked<ExternalStream>(database, id);
      // Only bounded streams have a size limit. Their total is read under the stream's mutex,
      // because other sessions may be adding to it at the same time.
      if (stream->bounded) {
         std::lock_guard lock(stream->mutex);
         // A total equal to the limit is already refused: with a limit of 1000 bytes, 999 passes
         // and 1000 fails. The size of the file about to be copied is not counted here, so a COPY
         // that starts below the limit is let through at this point.
         if (stream->totalFileSize >= streamFileSizeLimit.get())
            fail(makeSqlstate("53400"), LocalizedString("norda/cts/infra/Schema",
                             "The bounded stream '{0}' exceeds the `stream_file_size_limit` configuration limit of {1} bytes.",
                             stream->name, std::to_string(streamFileSizeLimit.get())));
      }
      columnCount = static_cast<uint16_t>(stream->columns.size());
      streamFormat = stream->options.format;
      // The format comes from the COPY's own options or its BINARY keyword. No file name is given
      // to judge by, hence the null.
      copyFormat = ExternalFormatLogic::determineFormat(copy.child(astql::CopyStatement::options), copy.child(astql::CopyStatement::binary),
         nullptr, isRestricted(database));
   }
   // The COPY does not inherit the stream's format; both must be equal. Binary against NordaBinary
   // is refused too, although both count as binary further down.
   if (copyFormat != streamFormat)
      fail(makeSqlstate("22P04"), LocalizedString(modulePath, "format of the copy does not match format of the external stream {0}", name.toString()));

   // Without a file name, as in COPY FROM STDIN, this goes into the statement with no server file
   // opened on it.
   GrowableFile file(database.getSession().getGlobalInfrastructure().getTempDiskSpaceHook());
   if (const Node* fileName = copy.child(astql::CopyStatement::fileName)) {
      std::string written = ASTHelper::getLiteralText(fileName);
      if (written.empty()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "The file name must not be empty."));
      // Opened while compiling, so an unreadable file fails before the statement runs. The open
      // file itself is moved into the statement, which does not have to resolve the path again.
      openDataFile(file, resolveExternalFilePath(written));
   }
   bool binary = streamFormat == ExternalFormat::Binary || streamFormat == ExternalFormat::NordaBinary;
   return std::make_unique<CopyExternalStream>(database.getVisibilityBySchema(*catalog), QualifiedSchemaObjectId<5>{catalog, id},
      std::move(file), columnCount, binary);
}

// Yields either a statement for a stream the user owns or, with IF EXISTS, one that refers to no
// stream at all.
std::unique_ptr<Statement> Compiler::compileCloseExternalStream(const Node& close) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(close.child(astql::CloseExternalStream::name), ASTHelper::NameKind::Qualified);
   bool ifExists = close.variant() == astql::CloseExternalStream::IfExists;
   sqlparser::SourceSpan text{statement->begin, statement->end};
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
   bool isStream = found.found() && found.entry.kind == SchemaEntryKind::ExternalStream;
   if (!isStream) {
      // IF EXISTS covers a name that belongs to another kind of object as well as a missing one:
      // with a table t, closing t IF EXISTS gives this statement and no wrong-kind error. It
      // carries no visibility and a null catalog, so code that runs it must test for that before
      // using the id.
      if (ifExists) return std::make_unique<CloseExternalStream>(std::nullopt, QualifiedSchemaObjectId<5>{nullptr, noSchemaObjectId}, true);
      if (!found.found()) throwObjectNotFound(name, SchemaEntryKind::ExternalStream, text);
      throwWrongObjectKind(name, SchemaEntryKind::ExternalStream, text);
   }
   Schema* catalog = schemaOf(found.ns.catalog);
   auto id = static_cast<SchemaObjectId>(found.entry.id);
   // Closing ends every producer's stream: only its owner may.
   if (!isOwner(database, {catalog, id, SchemaEntryKind::ExternalStream}))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to close external stream {0}", name.toString()));
   return std::make_unique<CloseExternalStream>(database.getVisibilityBySchema(*catalog), QualifiedSchemaObjectId<5>{catalog, id}, ifExists);
}

// Accepts three shapes of schema: none, a list of column definitions, or the name of a table. Keys
// are delivered only for a list; for a named table both outputs stay untouched, so its keys are
// not taken over.
std::vector<Column> Compiler::compileExternalColumns(const Node* schema, std::vector<uint32_t>* primaryKey,
   std::vector<std::vector<uint32_t>>* unique) {
   std::vector<Column> result;
   // No schema gives an empty column list and no error; whether that is acceptable is left to the
   // format's checkSchema in the callers.
   if (!schema) return result;
   if (schema->is(astql::ListEntry::kind)) {
      // A scratch definition that lets external columns go through the same compilation as those
      // of ordinary tables. It also collects the keys declared on the columns.
      TableDefinition table;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, schema); iterator.entry; ASTHelper::listNext(iterator)) {
         const Node* element = ASTHelper::listValue(iterator);
         if (!element || !element->is(astql::ColumnDef::kind)) ASTHelper::throwInvalidAST();
         compileColumnDefinition(*element, table, false);
      }
      // Only name, type and collation are carried over; whatever else a definition sets on its
      // column stays behind in the scratch table.
      for (const Column& column : table.columns) {
         Column made(column.name, column.type);
         made.collate = column.collate;
         result.push_back(std::move(made));
      }
      // Either output may be null, as when a stream is created. The primary key replaces what the
      // vector held, while each unique constraint is appended as a list of its own.
      if (primaryKey) primaryKey->assign(table.constraints.primaryKey.attributes.begin(), table.constraints.primaryKey.attributes.end());
      if (unique)
         for (const Relation::Constraint& key : table.constraints.unique) unique->emplace_back(key.attributes.begin(), key.attributes.end());
      return result;
   }
   // LIKE: the columns of a table, as they are now.
   QualifiedName name = ASTHelper::getQualifiedName(schema, ASTHelper::NameKind::Qualified);
   sqlparser::SourceSpan text{statement->begin, statement->end};
   SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
   if (!found.found()) throwObjectNotFound(name, SchemaEntryKind::Table, text);
   if (found.entry.kind != SchemaEntryKind::Table) throwWrongObjectKind(name, SchemaEntryKind::Table, text);
   // The table stays locked while its columns are copied. The result holds copies, so later
   // changes to the table do not reach the external object.
   auto table = schemaOf(found.ns.catalog)->getLocked<Relation>(getTransaction(), static_cast<SchemaObjectId>(found.entry.id));
   for (const Column& column : table->attributes) {
      Column made(column.name, column.type);
      made.collate = column.collate;
      result.push_back(std::move(made));
   }
   return result;
}

// Settles target schema, privilege and stream type first, then the format, since the format's
// logic has to parse the options before it can check the columns against them.
std::unique_ptr<Statement> Compiler::compileCreateExternalStream(const Node& create) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(create.child(astql::CreateExternalStream::name), ASTHelper::NameKind::Qualified);
   if (isTemporary(create.child(astql::CreateExternalStream::temp)))
      fail(makeSqlstate("42P17"), LocalizedString(modulePath, "external streams are inherently temporary"));
   QualifiedNamespaceId target = getAnalysis().resolveCreateTargetSchema(name, false, {statement->begin, statement->end});
   Schema* catalog = schemaOf(target.catalog);
   if (!hasPrivileges(database, {catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create external stream {0}", name.toString()));
   const Node* type = create.child(astql::CreateExternalStream::type);
   if (!type) ASTHelper::throwInvalidAST();
   if (type->variant() == astql::StreamType::Normal)
      fail(makeSqlstate("42P17"), LocalizedString(modulePath, "only buffered or bounded streams are supported"));

   auto made = std::make_unique<CreateExternalStream>();
   made->visibility = database.getVisibilityBySchema(*catalog);
   made->schema = {catalog, target.id};
   made->name = name.name;
   made->ifNotExists = create.variant() == astql::CreateExternalStream::IfNotExists;
   // Both flags come from the same variant, so at most one of them is true.
   made->bounded = type->variant() == astql::StreamType::Bounded;
   made->buffered = type->variant() == astql::StreamType::Buffered;
   made->currentUser = database.getSession().getCurrentRoleId(*catalog);

   const Node* options = create.child(astql::CreateExternalStream::options);
   ExternalFormat format = ExternalFormatLogic::determineFormat(options, nullptr, nullptr, isRestricted(database));
   // A list of refusals: a format added to the enumeration is accepted for streams unless it gets
   // a case here.
   switch (format) {
      case ExternalFormat::RVX: fail(makeSqlstate("42P17"), LocalizedString(modulePath, "external streams do not support the RVX format"));
      case ExternalFormat::Parquet: fail(makeSqlstate("42P17"), LocalizedString(modulePath, "external streams do not support the Parquet format"));
      case ExternalFormat::ApacheArrow: fail(makeSqlstate("42P17"), LocalizedString(modulePath, "external streams do not support the Arrow format"));
      default: break;
   }
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(format);
   ExternalFormatLogic::ParsedOptions parsed = logic.parseOptions(false, options, nullptr);
   made->columns = compileExternalColumns(create.child(astql::CreateExternalStream::schema), nullptr, nullptr);
   std::vector<ExternalFormatColumn> checked;
   for (const Column& column : made->columns) checked.push_back({column.name, column.type});
   // Must run before the options are moved into the statement on the next line, because the check
   // reads them.
   logic.checkSchema(parsed.schemaOptions.get(), checked, parsed.options);
   made->options = std::move(parsed.options);
   return made;
}

// Resolves the path before the format, because the format may be judged by the file name, and the
// format before the columns, because it may have to supply them. The statement keeps the path, not
// an open file.
std::unique_ptr<Statement> Compiler::compileCreateExternalTable(const Node& create) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(create.child(astql::CreateExternalTable::name), ASTHelper::NameKind::Qualified);
   // Affects only which schema the table is created in; the statement has no separate mark for it.
   bool temporary = isTemporary(create.child(astql::CreateExternalTable::temp));
   QualifiedNamespaceId target = getAnalysis().resolveCreateTargetSchema(name, temporary, {statement->begin, statement->end});
   Schema* catalog = schemaOf(target.catalog);
   if (!hasPrivileges(database, {catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create external table {0}", name.toString()));
   if (!database.getSession().actsAsSuperuser()) fail(makeSqlstate("42501"), LocalizedString(modulePath, "accessing files requires superuser privileges"));

   auto made = std::make_unique<norda::CreateExternalTable>();
   made->visibility = database.getVisibilityBySchema(*catalog);
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(*catalog));
   made->schema = {catalog, target.id};
   made->name = name.name;
   const Node* fileName = create.child(astql::CreateExternalTable::filename);
   // A missing file name node and an empty literal end in the same error.
   std::string written = fileName ? ASTHelper::getLiteralText(fileName) : std::string();
   if (written.empty()) RuntimeException::throwExternalTableEmptyName();
   boost::filesystem::path path = resolveExternalFilePath(written);
   // The resolved path is stored rather than the text as written, so format detection, inference
   // and the opening below all use the same file.
   made->fileName = path.string();

   const Node* schema = create.child(astql::CreateExternalTable::schema);
   const Node* options = create.child(astql::CreateExternalTable::options);
   ExternalFormat format = ExternalFormatLogic::determineFormat(options, nullptr, &made->fileName, isRestricted(database));
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(format);
   ExternalFormatLogic::ParsedOptions parsed = logic.parseOptions(false, options, nullptr);
   // Only the explicit inference node asks for inference. An absent schema goes the other way and
   // yields an empty column list.
   const bool inferSchema = schema && schema->is(astql::CreateExternalTableInferSchema::kind);
   if (inferSchema) {
      // Without a column list the format tells the columns, where it can.
      std::optional<std::vector<ExternalFormatColumn>> inferred =
         logic.inferSchema(made->fileName, parsed.options, logic.retrieveConnection(made->fileName, parsed.options));
      if (!inferred)
         fail(makeSqlstate("42601"), LocalizedString("norda/cts/semana/SemanticAnalysis",
                          "File table references of type {0} cannot have its schema inferred. Please specify schema explicitly.",
                          enumMapperOf(format).nameOf(static_cast<int32_t>(format))));
      for (ExternalFormatColumn& column : *inferred) made->entries.emplace_back(std::move(column.name), column.type);
   } else {
      made->entries = compileExternalColumns(schema, &made->primaryKeyConstraint, &made->uniqueConstraints);
   }
   std::vector<ExternalFormatColumn> checked;
   for (const Column& column : made->entries) checked.push_back({column.name, column.type});
   // Inferred columns have their own check, which takes no schema options, as the user wrote no
   // columns for those to apply to.
   if (inferSchema)
      logic.checkInferredSchema(checked, parsed.options);
   else
      logic.checkSchema(parsed.schemaOptions.get(), checked, parsed.options);
   made->options = std::move(parsed.options);
   // Opened only to report an unreadable file now. The probe is dropped when this method returns,
   // so whoever reads the table later has to open the path again and handle failure.
   File probe;
   openDataFile(probe, path);
   made->ifNotExists = create.variant() == astql::CreateExternalTable::IfNotExists;
   return made;
}

}
