// Fills a database with generated TPC-H files: the tables of schema.sql, their rows through COPY ... FROM (a
// file the server reads or the client's STDIN) or, while the server answers COPY with 0A000, through
// multi-row INSERT statements, and the primary keys of keys.sql (declared ASSUMED where the server refuses
// to check them). What each step used and the errors it got are reported, not hidden.
#pragma once

#include "bench/tpch/SqlClient.hpp"
#include "bench/tpch/TpchTables.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norda::tpch {

enum class LoadMethod : uint8_t { CopyFromFile, CopyFromStdin, Insert };
const char* loadMethodName(LoadMethod method);

struct LoadOptions {
   // The folder of the generated <table>.tbl files; COPY FROM a file names them by absolute path.
   std::string dataFolder;
   // The folder of schema.sql and keys.sql.
   std::string tpchFolder;
   LoadMethod copyMethod = LoadMethod::CopyFromStdin;
   // Rows per INSERT statement of the fallback.
   size_t rowsPerInsert = 500;
   // With more than one, the tables are filled side by side on that many connections (the given one and
   // others opened with connectionInfo), the largest files first; with one, one after another.
   unsigned connections = 1;
   std::string connectionInfo;
};

struct TableLoad {
   Table table;
   // The error of CREATE TABLE, or of the load when no method could fill the table.
   std::optional<SqlError> error;
   // How the rows went in, when they did.
   std::optional<LoadMethod> method;
   // Why COPY was not used, when the rows went in by INSERT.
   std::optional<SqlError> copyRefusal;
   int64_t rows = 0;
   double seconds = 0;
};

struct LoadReport {
   std::vector<TableLoad> tables;
   // The error of each statement of keys.sql that failed.
   std::vector<std::pair<std::string, SqlError>> keyErrors;
   // The keys declared ASSUMED (not checked) because the server refused the checked form, with that refusal.
   std::vector<std::pair<std::string, SqlError>> assumedKeys;
   double seconds = 0;

   // The tables that could not be created or filled.
   std::vector<const TableLoad*> failedTables() const;
   void print(std::ostream& out) const;
};

LoadReport loadDatabase(SqlConnection& connection, const LoadOptions& options);

// The lines of a generated file ('|'-separated fields) as one INSERT ... VALUES statement whose values are
// quoted literals, which the server types by their columns.
std::string insertStatement(const std::string& tableName, const std::vector<std::string>& lines);

// The ASSUMED form of a key statement of keys.sql ("ALTER TABLE t ADD PRIMARY KEY (...)"), or nothing for
// another statement.
std::optional<std::string> assumedKeyStatement(const std::string& statement);

}
