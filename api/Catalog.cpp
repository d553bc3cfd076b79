// Database, schema and table catalog operations on a connection, and their C exports.
#include "api/Boundary.hpp"
#include "api/Connection.hpp"
#include "api/ConnectionKeywords.hpp"
#include "api/Rowset.hpp"

#include <cstring>

namespace nordaapi {

namespace {

// Builds catalog queries and database commands as SQL text, runs them on a Connection and turns
// the rows into strings, flags or a TableDefinition. The C exports at the end check their
// arguments, reach the Connection through target and run inside guardExport, so a thrown error
// becomes the returned record. Queries go through a Rowset that lives in a narrow scope, because a
// connection held by a rowset is not ready for the next command. Names enter the SQL through
// quoteIdentifier and values through quoteLiteral.
std::string catalogRelation(const std::string& database, const char* relation) {
   return (database.empty() ? std::string() : quoteIdentifier(database) + ".") + "pg_catalog." + relation;
}

// Column 0 of every row of every chunk.
std::vector<std::string> firstColumn(Connection& connection, const std::string& query) {
   Rowset rowset(connection, query, true);
   std::vector<std::string> texts;
   while (auto chunk = rowset.nextChunk())
      for (int64_t row = 0; row < chunk->rowCount; ++row) {
         // A NULL field becomes an empty string, so the list has one entry for each row.
         auto value = fieldValue(chunk->get(), static_cast<int>(row), 0);
         texts.emplace_back(value ? std::string(value->first, value->second) : std::string());
      }
   return texts;
}

// The catalog queries name their schema as pg_catalog inside the given database, so a missing
// schema (3F000) reported for them is taken to mean that the database is absent, and it is
// reported as 3D000. Other errors go on unchanged. As this never returns, the catch blocks that
// call it need no return value.
[[noreturn]] void rethrowMissingDatabase(const Error& error, const std::string& database) {
   if (error.sqlstate() == "3F000")
      throw Error("3D000", "The specified database \"" + database + "\" does not exist.", 0x80d59a97);
   throw error;
}

// Takes the first four bytes as an integer, or a single byte as its character code: the one-byte
// value p gives 112. Other lengths give 0, which getTableDefinition later refuses as a persistence
// code.
int32_t readInt32(const std::pair<const char*, uint64_t>& value) {
   return value.second >= 4 ? norda_read_int32(reinterpret_cast<const uint8_t*>(value.first))
                            : value.second == 1 ? static_cast<int32_t>(static_cast<unsigned char>(*value.first)) : 0;
}

}

// No value means either that no chunk came or that the field is NULL; callers treat both as not
// found. The rowset ends with this call, so callers can run several lookups in a row.
std::optional<std::string> Connection::querySingleText(const std::string& statement) {
   Rowset rowset(*this, statement, true);
   auto chunk = rowset.nextChunk();
   if (!chunk) return std::nullopt;
   auto value = fieldValue(chunk->get(), 0, 0);
   if (!value) return std::nullopt;
   // The text ends at the first zero byte, or at the field's length when there is none.
   return std::string(value->first, strnlen(value->first, value->second));
}

// Fills both names in place. When both are given, nothing is asked of the server, so their
// existence is not checked here. With a schema alone, its database is looked up. Without a schema,
// both names come from the table lookup, and a database given alone is replaced by the one found.
void Connection::resolveTableLocation(std::string& database, std::string& schema, const std::string& table) {
   checkReady();
   if (!schema.empty() && !database.empty()) return;
   if (!schema.empty()) {
      auto found = querySingleText("SELECT norda_database_of_schema(" + quoteLiteral(schema) + ")");
      if (!found) throw Error("3F000", "Specified schema does not exist: " + schema + ".", 0xdb2e8a8b);
      database = *found;
      return;
   }
   Rowset rowset(*this,
      "SELECT norda_database_of_table(" + quoteLiteral(table) + "), norda_schema_of_table(" + quoteLiteral(table) + ")", true);
   auto chunk = rowset.nextChunk();
   auto foundDatabase = chunk ? fieldValue(chunk->get(), 0, 0) : std::nullopt;
   auto foundSchema = chunk ? fieldValue(chunk->get(), 0, 1) : std::nullopt;
   // A NULL in either column means that the lookup did not find the table.
   if (!foundDatabase || !foundSchema) throw Error("42P01", "Specified table does not exist: " + table + ".", 0x7bd02a3b);
   database.assign(foundDatabase->first, foundDatabase->second);
   schema.assign(foundSchema->first, foundSchema->second);
}

// Takes the names by value because it fills in the missing ones. A schema or table that the lookup
// cannot find gives false, whereas a given database that does not exist ends as error 3D000 from
// the final query.
bool Connection::hasTable(std::string database, std::string schema, const std::string& table) {
   checkReady();
   if (!schema.empty() && database.empty()) {
      auto found = querySingleText("SELECT norda_database_of_schema(" + quoteLiteral(schema) + ")");
      if (!found) return false;
      database = *found;
   } else if (schema.empty()) {
      auto foundSchema = querySingleText("SELECT norda_schema_of_table(" + quoteLiteral(table) + ")");
      if (!foundSchema) return false;
      auto foundDatabase = querySingleText("SELECT norda_database_of_table(" + quoteLiteral(table) + ")");
      if (!foundDatabase) return false;
      schema = *foundSchema;
      database = *foundDatabase;
   }
   try {
      Rowset rowset(*this,
         "SELECT EXISTS(SELECT * FROM " + catalogRelation(database, "pg_tables") + " WHERE tablename = " + quoteLiteral(table) +
            " AND schemaname = " + quoteLiteral(schema) + ")",
         true);
      auto chunk = rowset.nextChunk();
      auto value = chunk ? fieldValue(chunk->get(), 0, 0) : std::nullopt;
      // The boolean arrives as a byte, and nonzero means true. A missing chunk, a NULL or an empty
      // field counts as false.
      return value && value->second >= 1 && *value->first != 0;
   } catch (const Error& error) {
      rethrowMissingDatabase(error, database);
   }
}

// Resolves the location first, which also checks that the connection is ready, then reads one row
// per live column in attnum order. A table without columns yields no such rows and needs the
// second query below.
TableDefinition Connection::getTableDefinition(const std::string& givenDatabase, const std::string& givenSchema,
   const std::string& table) {
   std::string database = givenDatabase, schema = givenSchema;
   resolveTableLocation(database, schema, table);
   std::string prefix = database.empty() ? std::string() : quoteIdentifier(database) + ".";
   // Starts as permanent and is changed at the end if the server reports a temporary table.
   TableDefinition definition(database, schema, table, NORDA_PERMANENT, false);
   int32_t persistence = 0;
   bool first = true;
   try {
      // This rowset is confined to the try block, so it has released the connection before the
      // second query may start.
      Rowset rowset(*this,
         "SELECT a.attname, a.atttypid, a.atttypmod, a.attnotnull, coll.collname, a.attnum, cl.relpersistence FROM " + prefix +
            "pg_catalog.pg_attribute a JOIN " + prefix + "pg_catalog.pg_class cl ON a.attrelid = cl.oid JOIN " + prefix +
            "pg_catalog.pg_namespace n ON n.oid = cl.relnamespace LEFT JOIN " + prefix +
            " pg_catalog.pg_collation coll ON a.attcollation = coll.oid WHERE a.attnum > 0 AND NOT a.attisdropped AND "
            "cl.relname = " +
            quoteLiteral(table) + " AND n.nspname = " + quoteLiteral(schema) + " ORDER BY a.attnum",
         true);
      while (auto chunk = rowset.nextChunk())
         for (int row = 0; row < chunk->rowCount; ++row) {
            const auto* result = chunk->get();
            auto name = fieldValue(result, row, 0);
            auto oid = fieldValue(result, row, 1);
            auto modifier = fieldValue(result, row, 2);
            auto notNull = fieldValue(result, row, 3);
            auto collation = fieldValue(result, row, 4);
            // The persistence code belongs to the table and repeats in each row, so the first row
            // is enough.
            if (first) {
               if (auto code = fieldValue(result, row, 6)) persistence = readInt32(*code);
               first = false;
            }
            uint32_t typeOid = oid ? static_cast<uint32_t>(readInt32(*oid)) : 0;
            std::string collationName = collation ? std::string(collation->first, collation->second) : std::string();
            // The default collation is recorded as no collation at all.
            if (collationName == "default") collationName.clear();
            // A NULL modifier becomes -1. The last argument is the negation of attnotnull: byte 1
            // gives false, while byte 0 or NULL gives true.
            definition.AddColumn(name ? std::string(name->first, name->second) : std::string(), typeTagOfOid(typeOid),
               typeOid, modifier ? readInt32(*modifier) : -1, collationName, !(notNull && notNull->second && *notNull->first));
         }
   } catch (const Error& error) {
      rethrowMissingDatabase(error, database);
   }
   // No columns means either an empty table or no table. Asking pg_class without the join to
   // pg_attribute tells them apart: a missing chunk is error 42P01, a row supplies the persistence
   // code.
   if (definition.columns.empty()) {
      Rowset rowset(*this,
         "SELECT cl.relpersistence FROM " + prefix + "pg_catalog.pg_class cl JOIN " + prefix +
            "pg_catalog.pg_namespace n ON n.oid = cl.relnamespace WHERE cl.relname = " + quoteLiteral(table) +
            " AND n.nspname = " + quoteLiteral(schema),
         true);
      auto chunk = rowset.nextChunk();
      auto code = chunk ? fieldValue(chunk->get(), 0, 0) : std::nullopt;
      if (!chunk) throw Error("42P01", "Specified table does not exist: " + table + ".", 0x8b95b2f);
      persistence = code ? readInt32(*code) : 0;
   }
   // Codes are compared as characters: t is 116 and p is 112. Any other value, such as u (117) or
   // the 0 that stands for NULL, is refused, and the message shows it as a number.
   if (persistence == 't')
      definition.persistence = NORDA_TEMPORARY;
   else if (persistence != 'p')
      throw Error("22023", "Unexpected `relpersistence` value " + std::to_string(persistence) + " for table " + table, 0xea3470d1);
   return definition;
}

}

namespace {

// A null handle throws here, so it must be called inside a guardExport body. The export's context
// id is passed on to mark the error.
nordaapi::Connection& target(norda_connection_t* connection, uint32_t contextId) {
   nordaapi::requireArgument(connection, "connection", contextId);
   return *connection->object;
}

// Lets a null C string pass as an empty one. For a database or schema, the functions above read
// empty as not given.
std::string text(const char* value) { return value ? value : ""; }

}

using nordaapi::quoteIdentifier;

extern "C" {

// Without fail_if_exists the statement gains IF NOT EXISTS. The final true makes executeCommand
// refuse a connection that an inserter or rowset still holds.
norda_error_t* norda_create_database(norda_connection_t* connection, const char* path, bool fail_if_exists) {
   return nordaapi::guardExport(0x685c55ff, [&] {
      nordaapi::executeCommand(target(connection, 0x685c55ff),
         std::string("CREATE DATABASE ") + (fail_if_exists ? "" : "IF NOT EXISTS ") + quoteIdentifier(text(path)) + ";", true);
   });
}

norda_error_t* norda_drop_database(norda_connection_t* connection, const char* path, bool fail_if_missing) {
   return nordaapi::guardExport(0x1a07c27e, [&] {
      nordaapi::executeCommand(target(connection, 0x1a07c27e),
         std::string("DROP DATABASE ") + (fail_if_missing ? "" : "IF EXISTS ") + quoteIdentifier(text(path)) + ";", true);
   });
}

norda_error_t* norda_attach_database(norda_connection_t* connection, const char* path, const char* alias) {
   return nordaapi::guardExport(0xe004a74, [&] {
      // Only a null alias is derived from the path; an empty string is used as given.
      std::string name = alias ? std::string(alias) : nordaapi::databaseAliasOf(text(path));
      nordaapi::executeCommand(target(connection, 0xe004a74),
         "ATTACH DATABASE " + quoteIdentifier(text(path)) + " AS " + quoteIdentifier(name) + ";", true);
   });
}

norda_error_t* norda_detach_database(norda_connection_t* connection, const char* alias) {
   return nordaapi::guardExport(0x84f92a22, [&] {
      nordaapi::executeCommand(target(connection, 0x84f92a22), "DETACH DATABASE " + quoteIdentifier(text(alias)) + ";", true);
   });
}

// Sends the same detach that Connection::close sends, but with the readiness check, and keeps the
// connection open.
norda_error_t* norda_detach_all_databases(norda_connection_t* connection) {
   return nordaapi::guardExport(0x2b4a292d,
      [&] { nordaapi::executeCommand(target(connection, 0x2b4a292d), "DETACH DATABASE *;", true); });
}

// A null database leaves the schema name unqualified, so the server decides where it goes.
norda_error_t* norda_create_schema(norda_connection_t* connection, const char* database, const char* schema,
   bool fail_if_exists) {
   return nordaapi::guardExport(0x685775ff, [&] {
      nordaapi::executeCommand(target(connection, 0x685775ff),
         std::string("CREATE SCHEMA ") + (fail_if_exists ? "" : "IF NOT EXISTS ") +
            (database ? quoteIdentifier(database) + "." : std::string()) + quoteIdentifier(text(schema)) + ";",
         true);
   });
}

norda_error_t* norda_get_schema_names(norda_connection_t* connection, const char* database, norda_string_list_t** out) {
   return nordaapi::guardExport(0x57c35a26, [&] {
      nordaapi::requireArgument(out, "out", 0x57c35a26);
      // The list stays in the unique_ptr until the query has succeeded. On an error it is freed
      // and *out keeps its old value; on success it passes to the caller.
      auto list = std::make_unique<norda_string_list>();
      list->strings = nordaapi::firstColumn(target(connection, 0x57c35a26),
         "SELECT nspname FROM " + nordaapi::catalogRelation(text(database), "pg_namespace") +
            " WHERE nspname NOT IN ('korvane', 'pg_catalog', 'pg_temp')");
      *out = list.release();
   });
}

// The schema is compared as a plain value and is not looked up first, so an unknown one gives an
// empty list instead of an error.
norda_error_t* norda_get_table_names(norda_connection_t* connection, const char* database, const char* schema,
   norda_string_list_t** out) {
   return nordaapi::guardExport(0xa82ea42b, [&] {
      nordaapi::requireArgument(out, "out", 0xa82ea42b);
      auto list = std::make_unique<norda_string_list>();
      list->strings = nordaapi::firstColumn(target(connection, 0xa82ea42b),
         "SELECT tablename FROM " + nordaapi::catalogRelation(text(database), "pg_tables") +
            " WHERE schemaname = " + nordaapi::quoteLiteral(text(schema)));
      *out = list.release();
   });
}

// The table name is required, but a null database or schema is allowed and makes hasTable look it
// up.
norda_error_t* norda_has_table(norda_connection_t* connection, const char* database, const char* schema, const char* table,
   bool* out) {
   return nordaapi::guardExport(0xe4dbfdc9, [&] {
      nordaapi::requireArgument(table, "table", 0xe4dbfdc9);
      nordaapi::requireArgument(out, "out", 0xe4dbfdc9);
      *out = target(connection, 0xe4dbfdc9).hasTable(text(database), text(schema), table);
   });
}

// The new definition belongs to the caller, and *out is written only when getTableDefinition has
// returned. The database and schema in it are the resolved ones, even if null was passed.
norda_error_t* norda_get_table_definition(norda_connection_t* connection, const char* database, const char* schema,
   const char* table, norda_table_definition_t** out) {
   return nordaapi::guardExport(0x62d189a1, [&] {
      nordaapi::requireArgument(table, "table", 0x62d189a1);
      nordaapi::requireArgument(out, "out", 0x62d189a1);
      *out = new norda_table_definition(target(connection, 0x62d189a1).getTableDefinition(text(database), text(schema), table));
   });
}

norda_error_t* norda_create_table(norda_connection_t* connection, const norda_table_definition_t* definition,
   bool fail_if_exists) {
   return nordaapi::guardExport(0xa5c307ee, [&] {
      nordaapi::requireArgument(definition, "definition", 0xa5c307ee);
      nordaapi::Connection& on = target(connection, 0xa5c307ee);
      // Checked ahead of building the statement, so a busy connection is reported before an error
      // from CreateStatement. executeCommand then checks again.
      on.checkReady();
      nordaapi::executeCommand(on, definition->CreateStatement(!fail_if_exists), true);
   });
}

}
