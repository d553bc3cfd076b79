// The TPC-H load: schema, rows by COPY or by INSERT, then the keys.
#include "bench/tpch/TpchLoader.hpp"

#include "bench/tpch/SqlScript.hpp"

#include <boost/filesystem.hpp>

#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <memory>
#include <thread>

namespace norda::tpch {

namespace {

// Creates the tables, fills them and then adds the keys, noting the outcome of each step in a
// LoadReport. A failed SQL statement does not throw here: its error is stored with the table or
// key, and the load goes on with the rest, while an unreadable script file does throw. fillTable
// does the work for one table, either right after its creation or from several threads that take
// tables from a shared counter, each with a connection of its own. The keys wait until every fill
// has ended.
double secondsSince(std::chrono::steady_clock::time_point start) {
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A last line without a newline counts too; a file that cannot be opened gives 0.
int64_t countLines(const std::string& path) {
   std::ifstream in(path, std::ios::binary);
   int64_t lines = 0;
   std::string line;
   while (std::getline(in, line)) ++lines;
   return lines;
}

// Quotes inside are doubled, so it's becomes 'it''s'.
void appendQuoted(std::string& out, std::string_view text) {
   out += '\'';
   for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
   }
   out += '\'';
}

// Fills the table by INSERT statements; the first error stops it.
std::optional<SqlError> insertRows(SqlConnection& connection, Table table, const std::string& path, size_t rowsPerInsert) {
   std::ifstream in(path, std::ios::binary);
   if (!in) return SqlError{"58030", "cannot read the file " + path, "", ""};
   std::vector<std::string> lines;
   // Sends the collected rows as one statement and empties the list even on an error. With no rows
   // it sends nothing, so the final call does no harm after an exact multiple of rowsPerInsert.
   auto flush = [&]() -> std::optional<SqlError> {
      if (lines.empty()) return std::nullopt;
      Outcome outcome = connection.run(insertStatement(tableName(table), lines));
      lines.clear();
      return outcome.error;
   };
   for (std::string line; std::getline(in, line);) {
      lines.push_back(std::move(line));
      if (lines.size() == rowsPerInsert)
         if (auto error = flush()) return error;
   }
   // Sends the remainder: 5 rows at 2 per statement go out as 2, 2 and 1. With rowsPerInsert at 0
   // the size never matches, and the whole file becomes one statement here.
   return flush();
}

}

const char* loadMethodName(LoadMethod method) {
   switch (method) {
      case LoadMethod::CopyFromFile: return "COPY FROM a file";
      case LoadMethod::CopyFromStdin: return "COPY FROM STDIN";
      case LoadMethod::Insert: return "INSERT";
   }
   return "";
}

std::string insertStatement(const std::string& tableName, const std::vector<std::string>& lines) {
   std::string statement = "INSERT INTO " + tableName + " VALUES ";
   for (size_t i = 0; i < lines.size(); ++i) {
      statement += i ? ", (" : "(";
      std::string_view line = lines[i];
      // Leaves only after the field behind the last '|', so empty fields are kept: 1||x becomes
      // ('1', '', 'x'). Numbers are quoted as well, which leaves their conversion to the server.
      for (size_t start = 0, column = 0;; ++column) {
         size_t end = line.find('|', start);
         if (column) statement += ", ";
         appendQuoted(statement, line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
         if (end == std::string_view::npos) break;
         start = end + 1;
      }
      statement += ')';
   }
   return statement;
}

// Finds only this exact spelling, with capitals and single blanks, and returns nothing otherwise.
// "ALTER TABLE t ADD PRIMARY KEY (a)" becomes "ALTER TABLE t ADD ASSUMED PRIMARY KEY (a)".
std::optional<std::string> assumedKeyStatement(const std::string& statement) {
   static constexpr std::string_view checked = " ADD PRIMARY KEY ";
   size_t at = statement.find(checked);
   if (at == std::string::npos) return std::nullopt;
   return statement.substr(0, at) + " ADD ASSUMED PRIMARY KEY " + statement.substr(at + checked.size());
}

// The pointers refer to elements of tables and hold only while the report lives and that vector is
// not resized.
std::vector<const TableLoad*> LoadReport::failedTables() const {
   std::vector<const TableLoad*> failed;
   for (const TableLoad& load : tables)
      if (load.error) failed.push_back(&load);
   return failed;
}

void LoadReport::print(std::ostream& out) const {
   for (const TableLoad& load : tables) {
      out << "load " << std::left << std::setw(9) << tableName(load.table) << std::right;
      if (load.error) {
         out << "not loaded: " << load.error->describe();
         if (load.copyRefusal) out << " (by INSERT: COPY answered " << load.copyRefusal->describe() << ")";
         out << '\n';
         continue;
      }
      // method can be dereferenced because fillTable sets it on every path that ends without an
      // error.
      out << std::setw(9) << load.rows << " rows by " << loadMethodName(*load.method) << " in " << std::fixed
          << std::setprecision(2) << load.seconds << " s";
      if (load.copyRefusal) out << " (COPY answered " << load.copyRefusal->describe() << ")";
      out << '\n';
   }
   for (const auto& [statement, refusal] : assumedKeys)
      out << "key declared ASSUMED (not checked): " << statement << " (the checked key answered " << refusal.describe() << ")\n";
   for (const auto& [statement, error] : keyErrors) out << "key not added: " << statement << ": " << error.describe() << '\n';
   out << "load time " << std::fixed << std::setprecision(2) << seconds << " s\n";
}

namespace {

// Fills the created table through the connection: COPY, or INSERT statements when the server refuses COPY.
void fillTable(SqlConnection& connection, TableLoad& load, const LoadOptions& options) {
   auto tableStart = std::chrono::steady_clock::now();
   // Made absolute because with COPY FROM a file the server opens it, and its working directory
   // may differ from this program's.
   std::string path = boost::filesystem::absolute(boost::filesystem::path(options.dataFolder) / tableFileName(load.table)).string();
   Outcome copied;
   if (options.copyMethod == LoadMethod::CopyFromFile) {
      std::string quoted;
      appendQuoted(quoted, path);
      copied = connection.run(std::string("COPY ") + tableName(load.table) + " FROM " + quoted + " WITH (DELIMITER '|')");
   } else {
      std::ifstream data(path, std::ios::binary);
      if (!data) {
         load.error = SqlError{"58030", "cannot read the file " + path, "", ""};
         return;
      }
      copied = connection.copyIn(std::string("COPY ") + tableName(load.table) + " FROM STDIN WITH (DELIMITER '|')", data);
   }
   if (copied.ok()) {
      load.method = options.copyMethod;
   } else if (copied.error->isNotSupported()) {
      // Kept even if the INSERTs succeed, so that the report can say why COPY was not used.
      load.copyRefusal = copied.error;
      // A COPY refused in the middle of the rows may have left some behind; the fallback starts afresh.
      connection.run(std::string("DELETE FROM ") + tableName(load.table));
      if (auto error = insertRows(connection, load.table, path, options.rowsPerInsert)) {
         load.error = error;
         return;
      }
      load.method = LoadMethod::Insert;
   } else {
      // Any other COPY error is final: INSERT is tried only when the server does not support the
      // statement.
      load.error = copied.error;
      return;
   }
   load.rows = countLines(path);
   load.seconds = secondsSince(tableStart);
}

// A missing file counts as 0 and sorts last; the error shows up when fillTable tries to load it.
uint64_t fileSize(const LoadOptions& options, Table table) {
   boost::system::error_code error;
   uint64_t size = boost::filesystem::file_size(boost::filesystem::path(options.dataFolder) / tableFileName(table), error);
   return error ? 0 : size;
}

// The created tables filled side by side, the largest file first, so that the small tables load while the
// large ones do. The given connection takes part; a further connection that cannot be opened leaves its
// share to the others.
void fillTablesSideBySide(SqlConnection& connection, std::vector<TableLoad*> tables, const LoadOptions& options) {
   std::stable_sort(tables.begin(), tables.end(), [&](const TableLoad* a, const TableLoad* b) {
      return fileSize(options, a->table) > fileSize(options, b->table);
   });
   std::atomic<size_t> next{0};
   auto fill = [&](SqlConnection& own) {
      // fetch_add gives each index to one thread only, so no two threads touch the same TableLoad.
      for (size_t index; (index = next.fetch_add(1)) < tables.size();) fillTable(own, *tables[index], options);
   };
   {
      // The inner block joins the threads at its end, while the counter, the list and fill, which
      // they use by reference, still exist.
      std::vector<std::jthread> others;
      // No more threads than tables: 8 connections for 3 tables start 2, as the given connection
      // serves the third.
      for (unsigned i = 1; i < options.connections && i < tables.size(); ++i)
         others.emplace_back([&] {
            std::unique_ptr<SqlConnection> own;
            try {
               own = std::make_unique<SqlConnection>(options.connectionInfo);
            } catch (const RuntimeException&) {
               // The thread leaves before it has taken an index, so no table is lost.
               return;
            }
            fill(*own);
         });
      fill(connection);
   }
}

}

LoadReport loadDatabase(SqlConnection& connection, const LoadOptions& options) {
   auto start = std::chrono::steady_clock::now();
   LoadReport report;
   std::vector<std::string> creates = splitStatements(readTextFile(options.tpchFolder + "/schema.sql"));
   const std::vector<Table>& tables = allTables();
   bool sideBySide = options.connections > 1 && !options.connectionInfo.empty();
   std::vector<TableLoad*> created;
   // Sized once before any pointer is taken; growing the vector later would invalidate the
   // addresses in created.
   report.tables.resize(tables.size());
   for (size_t i = 0; i < tables.size(); ++i) {
      TableLoad& load = report.tables[i];
      load.table = tables[i];
      // Statements and tables are matched by position, so schema.sql must follow the order of
      // allTables(). at throws if it has too few statements.
      Outcome outcome = connection.run(creates.at(i));
      if (!outcome.ok()) {
         load.error = outcome.error;
         continue;
      }
      if (sideBySide) created.push_back(&load);
      else fillTable(connection, load, options);
   }
   if (sideBySide) fillTablesSideBySide(connection, std::move(created), options);
   // keys.sql has one statement per table, in the tables' order; a table that is not there gets no key. A server
   // that adds only ASSUMED keys to a filled table gets that form: the generated keys are unique, and the optimizer
   // uses a key whether it is checked or not.
   std::vector<std::string> keys = splitStatements(readTextFile(options.tpchFolder + "/keys.sql"));
   for (size_t i = 0; i < keys.size() && i < report.tables.size(); ++i) {
      if (report.tables[i].error) continue;
      std::string statement = keys[i];
      Outcome added = connection.run(statement);
      if (!added.ok() && added.error->isNotSupported()) {
         if (std::optional<std::string> assumed = assumedKeyStatement(keys[i])) {
            // Copied out because the next line but one overwrites added, and the report needs the
            // reason for the first refusal.
            SqlError refusal = *added.error;
            statement = *assumed;
            added = connection.run(statement);
            if (added.ok()) report.assumedKeys.emplace_back(statement, std::move(refusal));
         }
      }
      // statement is the form tried last, so the error is reported with the text that caused it.
      if (!added.ok()) report.keyErrors.emplace_back(statement, *added.error);
   }
   report.seconds = secondsSince(start);
   return report;
}

}
