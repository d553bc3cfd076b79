// The statement compiler's entry points: parsing a statement text into its parse tree and compiling the tree into an executable statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

struct Column;
struct CompilationOptions;
class DatabaseId;
class ExperimentalFeature;
struct QualifiedName;
class Schema;
class SchemaSearchPath;
class SemanticAnalysis;
class Statement;
class Transaction;
class TransactionBase;
struct TableDefinition;
struct UnloadDatabaseDescription;
template <class T>
class Setting;

namespace sqlparser {
class ParserArena;
struct Node;
struct StatementNode;
}

extern Setting<bool> logQueries;            // log_queries
extern Setting<bool> logTiming;             // log_timing
extern Setting<bool> logQueryPlans;         // log_query_plans
extern Setting<bool> defaultUseSpoolingOperators;  // default_use_spooling_operators
extern ExperimentalFeature savepointFeature; // experimental_savepoint


// Compiles one parsed statement in a transaction.
class Compiler {
   public:
   // Parses the text with the SQL grammar into the arena, whose parse result is then the statement's
   // tree; a text without tokens leaves none. Raises the parser's 42601 syntax errors with their
   // position. The text must outlive the arena.
   static void parse(std::string_view text, sqlparser::ParserArena& arena);
   // The byte ranges (offset, length) of the secrets of a statement, in text order: the password
   // literals of a CREATE or ALTER of a role or user, and the encryption key values of CREATE,
   // ALTER and ATTACH DATABASE; text is the statement text the tokens were read from.
   static std::vector<std::pair<size_t, size_t>> findSecretLiterals(const sqlparser::StatementNode& statement,
      std::string_view text);

   // The database and mode of an UNLOAD DATABASE tree; a LOCAL database is the workspace's. 0A000
   // for WITH DEFRAGMENTATION, 42P12 for a LOCAL database without a workspace; the identifier's
   // own checks raise theirs.
   static UnloadDatabaseDescription describeUnloadDatabase(const sqlparser::Node& statement,
      const std::optional<std::string>& workspace);

   Compiler(TransactionBase* transaction, const sqlparser::Node* statement);
   ~Compiler();

   // The executable statement. Transaction-control and configuration statements (SET, RESET,
   // SHOW), EXECUTE, PREPARE, DEALLOCATE, queries whose result is one row of constants, ANALYZE,
   // the database statements, CREATE TABLE, CREATE TABLE AS, SELECT INTO and DROP compile here; every other statement needs more of the SQL compiler than
   // this server has yet: 0A000. Under OnlyTransactionControl a statement that does not end a failed block gives none; a COPY
   // from or to the client's stream that the options do not allow fails with 42601.
   std::unique_ptr<Statement> compile(CompilationOptions& options);

   // Milliseconds spent waiting for the database latch while compiling.
   double databaseLatchWait = 0;

   private:
   // CALL of a built-in procedure: 42601 for an argument that is not constant (checked first) or
   // a wrong number of arguments, 42704 for an unknown name.
   std::unique_ptr<Statement> compileProcedureCall(const sqlparser::Node& call);
   // ANALYZE of every table of the default database, or of the one table or buffered external
   // stream it names: 0A000 for VERBOSE, 42601 for no default database, a name of nothing or of
   // another kind, an unbuffered stream or a listed column the object does not have.
   std::unique_ptr<Statement> compileAnalyze(const sqlparser::Node& analyze);
   // CREATE, ALTER, ATTACH, DETACH, DROP and VALIDATE DATABASE; null for every other statement.
   // The option readers' refusals and the identifier's. ATTACH takes the consumer's registry
   // notification handler.
   std::unique_ptr<Statement> compileDatabaseStatement(const sqlparser::Node& node, CompilationOptions& options);
   // The database a name and its locality give: a LOCAL one is owned by the session's workspace
   // (42P12 without one); the identifier's own checks raise theirs.
   DatabaseId getDatabaseId(const sqlparser::Node* name, const sqlparser::Node* locality) const;
   // The DDL statements, by parse-tree kind; null for every other statement.
   std::unique_ptr<Statement> compileDdlStatement(CompilationOptions& options);
   // 25006 when the statement would write to a database the session opened read-only.
   void checkRunsInSession(const Statement& compiled) const;
   std::unique_ptr<Statement> compileCreateTable(const sqlparser::Node& createTable);
   // One column definition into the table under construction; false, changing nothing, when
   // skipExisting is set and the table has a column of that name.
   bool compileColumnDefinition(const sqlparser::Node& columnDef, TableDefinition& table, bool skipExisting);
   // One table constraint into the table under construction.
   void compileTableConstraint(const sqlparser::Node& constraint, TableDefinition& table);
   // One REFERENCES clause or FOREIGN KEY constraint, checked against the referenced table, appended to the
   // foreign keys of the table under construction; the referenced table becomes a referenced object of the
   // statement. The referencing columns are in the order written.
   void compileForeignKey(TableDefinition& table, std::vector<uint32_t> referencing, const sqlparser::Node* referencedName,
      const sqlparser::Node* referencedColumns, const sqlparser::Node* match, const sqlparser::Node* actions, bool assumed);
   // The keys of a new table into itself, paired with its primary key once every element is read.
   void compileOwnTableKeys(TableDefinition& table);
   // ALTER TABLE: added and dropped columns, or added constraints, of one table.
   std::unique_ptr<Statement> compileAlterTable(const sqlparser::Node& alterTable);
   // What CREATE TABLE AS and SELECT INTO give for the new table: the persistence marker, name,
   // column list, WITH options and ON COMMIT (each null when not written) and the query.
   struct CreateTableAsParts {
      const sqlparser::Node* persistency = nullptr;
      const sqlparser::Node* name = nullptr;
      const sqlparser::Node* columns = nullptr;
      const sqlparser::Node* options = nullptr;
      const sqlparser::Node* commit = nullptr;
      const sqlparser::Node* query = nullptr;
      bool skipData = false;
      bool ifNotExists = false;
   };
   // CREATE TABLE AS: a bare CreateTable WITH NO DATA, else a CreateTableSelect. Clears the
   // permission to read the client's input stream in contextFlags.
   std::unique_ptr<Statement> compileCreateTableAs(const sqlparser::Node& createTableAs, uint8_t& contextFlags);
   std::unique_ptr<Statement> compileCreateTableAs(const CreateTableAsParts& parts, uint8_t& contextFlags);
   // SELECT ... INTO as CREATE TABLE AS; 0A000 while enable_select_into is off.
   std::unique_ptr<Statement> compileSelectInto(const sqlparser::Node& select, uint8_t& contextFlags);
   // CREATE VIEW; clears the permission to read the client's input stream in contextFlags.
   std::unique_ptr<Statement> compileCreateView(const sqlparser::Node& createView, uint8_t& contextFlags);
   // The role statements, behind experimental_authorization_support (0A000): names resolved to
   // roles of one database (0A000 across databases), options read and checked.
   std::unique_ptr<Statement> compileCreateRole(const sqlparser::Node& createRole);
   std::unique_ptr<Statement> compileAlterRole(const sqlparser::Node& alterRole);
   std::unique_ptr<Statement> compileDropRole(const sqlparser::Node& dropRole);
   std::unique_ptr<Statement> compileGrantRevokeRole(const sqlparser::Node& grantRevoke);
   // GRANT/REVOKE of privileges on the objects of one database, behind authorization support.
   std::unique_ptr<Statement> compileGrantRevoke(const sqlparser::Node& grantRevoke);
   // ALTER ... RENAME of a function, role, schema, table, index, column, view or sequence; 0A000
   // for the other kinds, 42601 for no object of the name or one of another kind, 42501 for one
   // the role does not own.
   std::unique_ptr<Statement> compileRename(const sqlparser::Node& rename);
   // CREATE INDEX on a table the role owns, behind experimental_index_creation (0A000); 0A000
   // for UNIQUE, CONCURRENTLY, no name, COLLATE and operator classes; 42601 for no table of the
   // name or an object that is not a table; 42501 for another role's table.
   std::unique_ptr<Statement> compileCreateIndex(const sqlparser::Node& createIndex);
   // CREATE SCHEMA in the database of the name: 42601 without a name, 42939 for a pg_ name, 0A000
   // for AUTHORIZATION and schema elements, 42501 without CREATE on the database.
   std::unique_ptr<Statement> compileCreateSchema(const sqlparser::Node& createSchema);
   // CREATE SEQUENCE in the namespace of the name, behind experimental_sequences (0A000): 42501
   // without CREATE on it; 0A000 for options,
   // which the sequence could not honour.
   std::unique_ptr<Statement> compileCreateSequence(const sqlparser::Node& createSequence);
   // ALTER SEQUENCE: 42704 for no sequence of the name (a statement that does nothing with IF
   // EXISTS), 42501 for one the role does not own, then 0A000 for options.
   std::unique_ptr<Statement> compileAlterSequence(const sqlparser::Node& alterSequence);
   // The catalog of the database a name lies in: the one its database part names (3D000 when it is
   // not attached, 55000 when this session unloaded it), else the search path's default database
   // (3D000 when the session has none, or no database at all).
   Schema& resolveDatabaseForName(const QualifiedName& name);
   std::unique_ptr<Statement> compileDrop(const sqlparser::Node& drop);
   std::unique_ptr<Statement> compileDropFunction(const sqlparser::Node& drop);
   // CREATE [OR REPLACE] FUNCTION in the namespace of the name: 42501 without CREATE on it, 42601 for
   // duplicate parameters, void parameters, bad defaults, conflicting options and a missing body or
   // language, 0A000 for the forms not supported, 42723 for a function of the name without OR
   // REPLACE; the language checks and rewrites the body (42602 for an unknown language).
   std::unique_ptr<Statement> compileCreateFunction(const sqlparser::Node& create);
   // COMMENT ON COLUMN of a table, external table or view: 42601 for a one-part name, no relation of the name
   // or no column of the name in it, 42809 for a relation of another kind, 42501 for one the role does not own.
   std::unique_ptr<Statement> compileComment(const sqlparser::Node& comment);
   // The definitions of one parse-tree kind: aggregates, composite and enum types; 0A000 for operators, base,
   // shell and range types, text search and collations.
   std::unique_ptr<Statement> compileDefine(const sqlparser::Node& define);
   // CREATE AGGREGATE of one argument: 42501 without CREATE on the namespace; 42601 for a count of arguments
   // other than one, an unknown or repeated attribute, a missing stype or sfunc, a function of the name that does
   // not exist, and step, final or combine functions whose parameters or results do not fit the state type.
   std::unique_ptr<Statement> compileCreateAggregate(const sqlparser::Node& define);
   // CREATE TYPE ... AS (attributes) and AS ENUM (labels): 42501 without CREATE on the namespace, 0A000 for an
   // attribute's COLLATE, 42601 for a repeated attribute name or label.
   std::unique_ptr<Statement> compileCreateCompositeType(const sqlparser::Node& define);
   std::unique_ptr<Statement> compileCreateEnumType(const sqlparser::Node& define);
   // Whether the statement is a COPY whose relation names an external stream.
   bool isExternalStreamCopy(const sqlparser::Node& statement);
   // COPY FROM a server file or the client into an external stream: 0A000 for columns, OIDS,
   // PROGRAM and COPY TO; 42704/42804 for no stream; 42501 without INSERT on it or without a
   // superuser; 53400 for a bounded stream at its size limit; 22P04 for another format than the
   // stream's; 42601 for an empty file name; the path check's 58P01 and the open's errors.
   std::unique_ptr<Statement> compileCopyExternalStream(const sqlparser::Node& copy);
   // CLOSE EXTERNAL STREAM: 42704/42804 unless IF EXISTS (then a statement that does nothing);
   // 42501 for a stream the role does not own.
   std::unique_ptr<Statement> compileCloseExternalStream(const sqlparser::Node& close);
   // CREATE [BOUNDED|BUFFERED] EXTERNAL STREAM: 42P17 for TEMPORARY, a stream neither bounded nor
   // buffered and the RVX, Parquet and Arrow formats; 42501 without CREATE on the namespace.
   std::unique_ptr<Statement> compileCreateExternalStream(const sqlparser::Node& create);
   // CREATE EXTERNAL TABLE over a server file: 42501 without CREATE on the namespace or without a
   // superuser; 42601 for an empty file name or INFER SCHEMA; the path check's 58P01; the file
   // must open as its scans will open it.
   std::unique_ptr<Statement> compileCreateExternalTable(const sqlparser::Node& create);
   // The columns of an external table or stream: its column definitions (their key constraints
   // into the vectors given), or the columns of the table LIKE names; none without a node.
   std::vector<Column> compileExternalColumns(const sqlparser::Node* schema, std::vector<uint32_t>* primaryKey,
      std::vector<std::vector<uint32_t>>* unique);

   // The database transaction DDL compiles in; XX000 for one that is not.
   Transaction& getTransaction();
   // The session's search path, built on first use.
   const SchemaSearchPath& getSearchPath();
   // The analysis of the statement's type names and expressions, made on first use.
   SemanticAnalysis& getAnalysis();

   TransactionBase* transaction;
   const sqlparser::Node* statement;
   std::unique_ptr<SchemaSearchPath> searchPath;
   std::unique_ptr<SemanticAnalysis> analysis;
};

}
